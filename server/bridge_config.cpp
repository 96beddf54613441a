#include "server/bridge_config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "link/link_limits.h"
#include "platform/net/address_text.h"

namespace {

constexpr std::string_view kLineForm = "(a line is PORT [ADDRESS] [LINE])";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Longest piece of a token that an error line quotes.
constexpr std::size_t kShownTokenLength = 40;

// A token as an error line quotes it: printable ASCII as it is, every other
// byte as \xNN, a long one cut, so that a line of any bytes stays one line.
std::string Quoted(std::string_view token) {
    std::string shown = "'";
    for (std::size_t i = 0; i < token.size() && i < kShownTokenLength; ++i) {
        const auto byte = static_cast<unsigned char>(token[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    if (token.size() > kShownTokenLength) shown += "...";
    return shown + "'";
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::vector<std::string_view> Tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < line.size() && !IsBlank(line[pos])) ++pos;
        if (pos > start) tokens.push_back(line.substr(start, pos - start));
    }
    return tokens;
}

// What the author of a token that is no item of its place most likely meant,
// for a message that says what is wrong with it.
bool MeantAsPort(std::string_view token) {
    for (char c : token)
        if (!IsDigit(c) && c != '+' && c != '-') return false;
    return !token.empty();
}

bool MeantAsLinkLine(std::string_view token) {
    // A comma, or the prefix, the port number and the colon's baud rate.
    linkproto::LinkConfig config;
    linkproto::ParseLinkConfig(token.data(), static_cast<int>(token.size()), config);
    return token.find(',') != std::string_view::npos || config.itemsConverted >= 3;
}

bool MeantAsAddress(std::string_view token) {
    return !token.empty() && (IsHexDigit(token[0]) || token[0] == '[') &&
           token.find_first_of(".:") != std::string_view::npos;
}

// The items of one line after its TCP port: an address, then a link line,
// each optional, in that order.
enum class Place { AddressOrLine, Line, Nothing };

std::string Misfit(std::string_view token, Place place) {
    if (place != Place::Nothing && MeantAsLinkLine(token))
        return Quoted(token) + " is not a link configuration line such as COM1:115200,8,N,1";
    if (place == Place::AddressOrLine && MeantAsAddress(token))
        return Quoted(token) + " is not an IPv4 or IPv6 address";
    return "unknown item " + Quoted(token) + " " + std::string(kLineForm);
}

// One line's tokens (at least one) as a bridge; empty, or what is wrong.
std::string ReadBridge(const std::vector<std::string_view>& tokens, CBridgeConfig& bridge) {
    if (!ParseTcpPortText(tokens[0], bridge.nListenPort)) {
        if (MeantAsPort(tokens[0])) return Quoted(tokens[0]) + " is not a TCP port (1 to 65535)";
        return "unknown item " + Quoted(tokens[0]) + " where the TCP port must stand " + std::string(kLineForm);
    }
    Place place = Place::AddressOrLine;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string token(tokens[i]);
        if (place == Place::AddressOrLine && IsNumericAddress(token.c_str())) {
            bridge.strBindAddress = token;
            place = Place::Line;
        } else if (place != Place::Nothing && ParseWholeLinkLine(token, bridge.linkConfig)) {
            bridge.bLink = true;
            bridge.strLinkLine = token;
            place = Place::Nothing;
        } else {
            return Misfit(tokens[i], place);
        }
    }
    return {};
}

// One line of the file without its line end; empty, or what is wrong.
// `hasBridge` says whether it holds a bridge (not only blanks or a comment).
std::string ReadLine(std::string_view line, CBridgeConfig& bridge, bool& hasBridge) {
    hasBridge = false;
    if (line.find('\0') != std::string_view::npos) return "a zero byte: this is not a text file";
    if (line.size() > kMaxBridgeConfigLineLength)
        return "line longer than " + std::to_string(kMaxBridgeConfigLineLength) + " bytes";
    const std::vector<std::string_view> tokens = Tokens(line.substr(0, line.find('#')));
    if (tokens.empty()) return {};
    hasBridge = true;
    return ReadBridge(tokens, bridge);
}

// How errors of the whole-set checks name a bridge: where it stands, and
// where the earlier one it clashes with stands.
struct BridgeNames {
    const std::string* fileName;  // null: the command line's --listen groups

    std::string Here(const CBridgeConfig& bridge) const {
        if (fileName) return *fileName + ":" + std::to_string(bridge.nSource);
        return "--listen " + std::to_string(bridge.nListenPort) + " (group " + std::to_string(bridge.nSource) + ")";
    }
    std::string There(const CBridgeConfig& bridge) const {
        if (fileName) return "on line " + std::to_string(bridge.nSource);
        return "by --listen " + std::to_string(bridge.nListenPort) + " (group " + std::to_string(bridge.nSource) + ")";
    }
};

// No TCP port twice, whatever the addresses (two binds of one port could
// overlap), and no serial port named by two bridges' lines.
bool CheckWholeSet(const std::vector<CBridgeConfig>& bridges, const BridgeNames& names, std::string& error) {
    std::map<unsigned, const CBridgeConfig*> byTcpPort;
    std::map<int, const CBridgeConfig*> bySerialPort;
    for (const CBridgeConfig& bridge : bridges) {
        const auto [tcp, newTcpPort] = byTcpPort.emplace(bridge.nListenPort, &bridge);
        if (!newTcpPort) {
            error = names.Here(bridge) + ": TCP port " + std::to_string(bridge.nListenPort) + " is already used " +
                    names.There(*tcp->second);
            return false;
        }
        if (!bridge.bLink) continue;
        const auto [serial, newSerialPort] = bySerialPort.emplace(bridge.linkConfig.portNumber, &bridge);
        if (!newSerialPort) {
            error = names.Here(bridge) + ": COM" + std::to_string(bridge.linkConfig.portNumber) +
                    " is already bridged " + names.There(*serial->second);
            return false;
        }
    }
    return true;
}

std::string SystemReason(int number) { return number ? std::string(": ") + std::strerror(number) : std::string(); }

// The file's bytes, one more than a configuration may have at most (so that
// a longer one shows), or an error.
bool ReadFileText(const std::string& path, std::string& text, std::string& error) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open configuration file '" + path + "'" + SystemReason(errno);
        return false;
    }
    text.resize(kMaxBridgeConfigFileSize + 1);
    errno = 0;
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        error = "cannot read configuration file '" + path + "'" + SystemReason(errno);
        return false;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

}  // namespace

bool ParseTcpPortText(std::string_view text, unsigned& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > linkproto::kMaxTcpPort) return false;
    port = value;
    return true;
}

bool ParseWholeLinkLine(const std::string& text, linkproto::LinkConfig& config) {
    linkproto::LinkConfig parsed;
    if (linkproto::ParseLinkConfig(text.c_str(), static_cast<int>(text.size()), parsed) !=
            linkproto::LinkConfigResult::Complete ||
        parsed.lineLength != static_cast<int>(text.size()))
        return false;
    config = parsed;
    return true;
}

bool ParseBridgeConfig(const std::string& fileName, std::string_view text, std::vector<CBridgeConfig>& bridges,
                       std::string& error) {
    if (text.size() > kMaxBridgeConfigFileSize) {
        error = fileName + ": larger than " + std::to_string(kMaxBridgeConfigFileSize) + " bytes";
        return false;
    }
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());

    std::vector<CBridgeConfig> read;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        CBridgeConfig bridge;
        bridge.nSource = lineNumber;
        bool hasBridge = false;
        const std::string wrong = ReadLine(line, bridge, hasBridge);
        if (!wrong.empty()) {
            error = fileName + ":" + std::to_string(lineNumber) + ": " + wrong;
            return false;
        }
        if (hasBridge) read.push_back(std::move(bridge));
    }
    if (read.empty()) {
        error = fileName + ": no bridge in it " + std::string(kLineForm);
        return false;
    }
    if (!CheckWholeSet(read, BridgeNames{&fileName}, error)) return false;
    bridges = std::move(read);
    return true;
}

bool LoadBridgeConfigFile(const std::string& path, std::vector<CBridgeConfig>& bridges, std::string& error) {
    std::string text;
    return ReadFileText(path, text, error) && ParseBridgeConfig(path, text, bridges, error);
}

bool CheckCommandLineBridges(const std::vector<CBridgeConfig>& bridges, std::string& error) {
    return CheckWholeSet(bridges, BridgeNames{nullptr}, error);
}
