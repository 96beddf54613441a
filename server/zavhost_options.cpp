/*
 * Collects the server's options one by one into a list of bridges, then judges the combination as
 * a whole. --listen appends a bridge, --bind and --link edit the last one, and --config fills the
 * list from a file. Until a bridge exists, --bind and --link values wait in the single-bridge
 * members; afterwards those members mirror the first bridge. Check must run after the last option,
 * because --headless may come anywhere on the command line.
 */
#include "server/zavhost_options.h"

#include "platform/net/address_text.h"

namespace {

constexpr const char kLinkExample[] = "COM1:115200,8,N,1";

}  // namespace

std::string CZavhostOptions::Usage() const {
    return "[--headless] [--listen PORT [--bind ADDRESS] [--link LINE]]... | --headless --config FILE";
}

std::string CZavhostOptions::OptionsHelp() const {
    return "The bridge server: makes this computer's serial ports usable over TCP.\n"
           "  --listen PORT     start the network service on TCP port PORT at once;\n"
           "                    each --listen starts a bridge, and the --bind and\n"
           "                    --link after it are that bridge's (several bridges\n"
           "                    need --headless)\n"
           "  --bind ADDRESS    with --listen: take connections on ADDRESS only\n"
           "                    (e.g. 127.0.0.1, ::1 or one interface's address)\n"
           "  --headless        run without a window or display (needs --listen or\n"
           "                    --config); message boxes become lines on standard\n"
           "                    error; SIGTERM or SIGINT ends it\n"
           "  --link LINE       the serial port and settings for clients that send no\n"
           "                    link configuration line, such as RFC 2217 clients\n"
           "                    (pyserial's rfc2217://, esptool): COM3:115200,8,N,1\n"
           "  --config FILE     with --headless, instead of --listen: the bridges of\n"
           "                    FILE, one a line: PORT [ADDRESS] [LINE], e.g.\n"
           "                    5051 127.0.0.1 COM12:9600,8,N,1; '#' starts a comment;\n"
           "                    SIGHUP reads FILE again (unchanged bridges keep running)\n";
}

bool CZavhostOptions::TakeOption(const std::string& name, CCommandLineValues& values, std::string& error) {
    if (name == "--headless") {
        // Asks for no value, so "--headless=1" leaves its inline value untaken and ReadCommandLine
        // refuses it.
        m_bHeadless = true;
        return true;
    }
    if (name == "--listen") return TakeListen(values, error);
    if (name == "--bind") return TakeBind(values, error);
    if (name == "--link") return TakeLink(values, error);
    if (name == "--config") return TakeConfig(values, error);
    return CCommandLineOptions::TakeOption(name, values, error);
}

bool CZavhostOptions::TakeListen(CCommandLineValues& values, std::string& error) {
    std::string value;
    if (!values.NextValue(value)) {
        error = "--listen needs a PORT";
        return false;
    }
    // Catches --config before --listen; TakeConfig catches the opposite order by the group count.
    if (!m_strConfigPath.empty()) {
        error = "--listen cannot be combined with --config (the file names every bridge)";
        return false;
    }
    CBridgeConfig bridge;
    if (!ParseTcpPortText(value, bridge.nListenPort)) {
        error = "--listen: '" + value + "' is not a TCP port (1 to 65535)";
        return false;
    }
    // Counted only once the port has parsed, and numbered from 1: the second --listen gets nSource
    // 2.
    bridge.nSource = ++m_nListenGroups;
    if (m_bridges.empty()) {
        // A --bind or --link given before the first --listen is its too.
        bridge.strBindAddress = m_strBindAddress;
        bridge.bLink = m_bLink;
        bridge.strLinkLine = m_strLinkLine;
        bridge.linkConfig = m_linkConfig;
    }
    m_bridges.push_back(std::move(bridge));
    ShowFirstBridge();
    return true;
}

bool CZavhostOptions::TakeBind(CCommandLineValues& values, std::string& error) {
    std::string value;
    if (!values.NextValue(value)) {
        error = "--bind needs an ADDRESS";
        return false;
    }
    if (!GroupOptionAllowed("--bind", error)) return false;
    if (!IsNumericAddress(value.c_str())) {
        error = "--bind: '" + value + "' is not an IPv4 or IPv6 address";
        return false;
    }
    // No bridge yet: the value waits for the first --listen, and a repeat overwrites it.
    // m_strLeadingOption keeps the first option's name for later errors, so --link followed by
    // --bind is reported as --link.
    if (m_bridges.empty()) {
        m_strBindAddress = value;
        if (m_strLeadingOption.empty()) m_strLeadingOption = "--bind";
        return true;
    }
    m_bridges.back().strBindAddress = value;
    // Matters when the last bridge is also the first; with more bridges it rewrites the same
    // values.
    ShowFirstBridge();
    return true;
}

bool CZavhostOptions::TakeLink(CCommandLineValues& values, std::string& error) {
    std::string line;
    if (!values.NextValue(line)) {
        error = std::string("--link needs a LINE such as ") + kLinkExample;
        return false;
    }
    if (!GroupOptionAllowed("--link", error)) return false;
    // Parsed into a local, so a refused line leaves the waiting values or the current bridge as
    // they were.
    linkproto::LinkConfig config;
    // The whole value must be the line: nothing may follow the stop bits.
    if (!ParseWholeLinkLine(line, config)) {
        error = "--link: '" + line + "' is not a link configuration line such as " + kLinkExample;
        return false;
    }
    if (m_bridges.empty()) {
        m_bLink = true;
        m_strLinkLine = line;
        m_linkConfig = config;
        if (m_strLeadingOption.empty()) m_strLeadingOption = "--link";
        return true;
    }
    CBridgeConfig& bridge = m_bridges.back();
    bridge.bLink = true;
    bridge.strLinkLine = line;
    bridge.linkConfig = config;
    ShowFirstBridge();
    return true;
}

bool CZavhostOptions::TakeConfig(CCommandLineValues& values, std::string& error) {
    std::string path;
    // An empty path is refused as well, because an empty m_strConfigPath means that no --config
    // was taken, and the exclusion tests rely on that.
    if (!values.NextValue(path) || path.empty()) {
        error = "--config needs a FILE";
        return false;
    }
    if (!m_strConfigPath.empty()) {
        error = "--config may be given once";
        return false;
    }
    if (m_nListenGroups > 0) {
        error = "--config cannot be combined with --listen (the file names every bridge)";
        return false;
    }
    // A --bind or --link that came first; one that comes after --config is stopped by
    // GroupOptionAllowed.
    if (!m_strLeadingOption.empty()) {
        error = m_strLeadingOption + " cannot be combined with --config (the file gives each bridge's)";
        return false;
    }
    if (!LoadBridgeConfigFile(path, m_bridges, error)) return false;
    // Set only after a successful load, since from here on it makes --listen, --bind and --link
    // refuse.
    m_strConfigPath = path;
    ShowFirstBridge();
    return true;
}

bool CZavhostOptions::GroupOptionAllowed(const std::string& name, std::string& error) const {
    if (m_strConfigPath.empty()) return true;
    error = name + " cannot be combined with --config (the file gives each bridge's)";
    return false;
}

// m_bridges must hold a bridge: front() on an empty vector is undefined. Runs after each change to
// the list, so a --link after the first --listen reaches these members too.
void CZavhostOptions::ShowFirstBridge() {
    const CBridgeConfig& first = m_bridges.front();
    m_bListen = true;
    m_nListenPort = first.nListenPort;
    m_strBindAddress = first.strBindAddress;
    m_bLink = first.bLink;
    m_strLinkLine = first.strLinkLine;
    m_linkConfig = first.linkConfig;
}

bool CZavhostOptions::Check(std::string& error) const {
    // --link alone passes here; only an address without a bridge is refused. --config also sets
    // m_bListen, through ShowFirstBridge.
    if (!m_strBindAddress.empty() && !m_bListen) {
        error = "--bind needs --listen PORT";
        return false;
    }
    if (m_bHeadless && !m_bListen) {
        error = "--headless needs --listen PORT or --config FILE (without a window nobody could start the service)";
        return false;
    }
    if (!m_strConfigPath.empty() && !m_bHeadless) {
        error = "--config needs --headless (a window serves one bridge)";
        return false;
    }
    if (m_nListenGroups > 1 && !m_bHeadless) {
        error = "several --listen need --headless (a window serves one bridge)";
        return false;
    }
    if (m_nListenGroups > 1 && !m_strLeadingOption.empty()) {
        error = m_strLeadingOption +
                " before the first of several --listen belongs to no bridge: give it after its --listen";
        return false;
    }
    // The file's bridges were checked as it was read.
    return !m_strConfigPath.empty() || CheckCommandLineBridges(m_bridges, error);
}
