#include "server/zavhost_options.h"

#include "platform/net/address_text.h"
#include "link/link_limits.h"

namespace {

// A decimal TCP port: digits only, 1 to the highest port.
bool ParsePort(const std::string& text, unsigned& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > linkproto::kMaxTcpPort) return false;
    port = value;
    return true;
}

}  // namespace

std::string CZavhostOptions::Usage() const { return "[--headless] [--listen PORT [--bind ADDRESS]] [--link LINE]"; }

std::string CZavhostOptions::OptionsHelp() const {
    return "The bridge server: makes this computer's serial port usable over TCP.\n"
           "  --listen PORT     start the network service on TCP port PORT at once\n"
           "  --bind ADDRESS    with --listen: take connections on ADDRESS only\n"
           "                    (e.g. 127.0.0.1, ::1 or one interface's address)\n"
           "  --headless        run without a window or display (needs --listen);\n"
           "                    message boxes become lines on standard error;\n"
           "                    SIGTERM or SIGINT ends it\n"
           "  --link LINE       the serial port and settings for clients that send no\n"
           "                    link configuration line, such as RFC 2217 clients\n"
           "                    (pyserial's rfc2217://, esptool): COM3:115200,8,N,1\n";
}

bool CZavhostOptions::TakeOption(const std::string& name, CCommandLineValues& values, std::string& error) {
    std::string value;
    if (name == "--headless") {
        m_bHeadless = true;
        return true;
    }
    if (name == "--listen") {
        if (!values.NextValue(value)) {
            error = "--listen needs a PORT";
            return false;
        }
        if (!ParsePort(value, m_nListenPort)) {
            error = "--listen: '" + value + "' is not a TCP port (1 to 65535)";
            return false;
        }
        m_bListen = true;
        return true;
    }
    if (name == "--bind") {
        if (!values.NextValue(value)) {
            error = "--bind needs an ADDRESS";
            return false;
        }
        if (!IsNumericAddress(value.c_str())) {
            error = "--bind: '" + value + "' is not an IPv4 or IPv6 address";
            return false;
        }
        m_strBindAddress = value;
        return true;
    }
    if (name == "--link") return TakeLink(values, error);
    return CCommandLineOptions::TakeOption(name, values, error);
}

bool CZavhostOptions::TakeLink(CCommandLineValues& values, std::string& error) {
    std::string line;
    if (!values.NextValue(line)) {
        error = "--link needs a LINE such as COM1:115200,8,N,1";
        return false;
    }
    const auto parsed = linkproto::ParseLinkConfig(line.c_str(), static_cast<int>(line.size()), m_linkConfig);
    // The whole value must be the line: nothing may follow the stop bits.
    if (parsed != linkproto::LinkConfigResult::Complete || m_linkConfig.lineLength != static_cast<int>(line.size())) {
        error = "--link: '" + line + "' is not a link configuration line such as COM1:115200,8,N,1";
        return false;
    }
    m_strLinkLine = line;
    m_bLink = true;
    return true;
}

bool CZavhostOptions::Check(std::string& error) const {
    if (!m_strBindAddress.empty() && !m_bListen) {
        error = "--bind needs --listen PORT";
        return false;
    }
    if (m_bHeadless && !m_bListen) {
        error = "--headless needs --listen PORT (without a window nobody could start the service)";
        return false;
    }
    return true;
}
