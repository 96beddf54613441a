// The bridges one Zavhost serves: each a TCP port, an optional address to take
// connections on, and an optional link configuration line (the serial port
// and settings for clients that send no line of their own). They come from a
// configuration file (--config FILE) or from the command line's --listen
// groups (server/zavhost_options.h). Text only: nothing here opens a port.
//
// The configuration file: one bridge a line,
//     PORT [ADDRESS] [LINE]
// separated by blanks (spaces, tabs). PORT is decimal, 1 to 65535; ADDRESS a
// numeric IPv4 or IPv6 address (as --bind takes it); LINE a whole link
// configuration line without blanks ("COM3:115200,8,N,1", as --link takes
// it). "#" starts a comment to the end of the line; blank lines are skipped;
// lines may end in LF or CR LF; a UTF-8 byte order mark at the start is
// skipped. Anything else in a place is an unknown item.
//
// The set as a whole: at least one bridge; no TCP port twice (whatever the
// addresses); no COMn named by two bridges' lines. At most
// kMaxBridgeConfigFileSize bytes, lines of at most kMaxBridgeConfigLineLength
// bytes (line end not counted); a zero byte means the file is not text.
//
// Errors are one line: "FILE:LINE: what is wrong" (or "FILE: ..." for the
// file as a whole); for the command line, the --listen groups are named
// ("--listen 5051: ...").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_config.h"

struct CBridgeConfig {
    unsigned nListenPort = 0;          // the TCP port, 1 to 65535
    std::string strBindAddress;        // empty: every interface
    bool bLink = false;                // a link line was given
    std::string strLinkLine;           // that line
    linkproto::LinkConfig linkConfig;  // the line parsed (Complete)
    int nSource = 0;                   // the file's line, or the --listen group (from 1)
};

inline constexpr std::size_t kMaxBridgeConfigFileSize = 1024 * 1024;
inline constexpr std::size_t kMaxBridgeConfigLineLength = 4096;

// A decimal TCP port: digits only, 1 to 65535.
bool ParseTcpPortText(std::string_view text, unsigned& port);

// `text` is one whole link configuration line that parses Complete, with
// nothing before or after it (not even a line end).
bool ParseWholeLinkLine(const std::string& text, linkproto::LinkConfig& config);

// Parses a configuration file's text; `fileName` names it in errors. On
// success `bridges` holds every bridge in the file's order; on failure it is
// left as it was and `error` says what is wrong and where.
bool ParseBridgeConfig(const std::string& fileName, std::string_view text, std::vector<CBridgeConfig>& bridges,
                       std::string& error);

// Reads the file at `path` (again, e.g. on SIGHUP) and parses it as above:
// an unreadable or too large file is an error too. `bridges` changes only on
// success.
bool LoadBridgeConfigFile(const std::string& path, std::vector<CBridgeConfig>& bridges, std::string& error);

// The whole-set checks for bridges of --listen groups (nSource: the group's
// number): no TCP port twice, no COMn twice.
bool CheckCommandLineBridges(const std::vector<CBridgeConfig>& bridges, std::string& error);
