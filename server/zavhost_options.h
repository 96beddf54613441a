// Zavhost's own options (beside --help and --version, shell/command_line.h):
//   --listen PORT     start the network service on PORT at once, as if the
//                     operator had typed PORT into "服务端口号" and pressed
//                     "启动网络服务". Each --listen starts a bridge (a group):
//                     the --bind and --link after it are that bridge's.
//                     Several groups need --headless (a window serves one);
//   --bind ADDRESS    take the group's connections on ADDRESS only (a numeric
//                     IPv4 or IPv6 address of this machine);
//   --headless        no window and no display: boxes are lines on standard
//                     error, SIGTERM / SIGINT end the program; needs --listen
//                     or --config;
//   --link LINE       the group's serial port and its starting settings, as a
//                     link configuration line ("COM3:115200,8,N,1"), for
//                     clients that send no such line (RFC 2217 clients);
//   --config FILE     the bridges from FILE (server/bridge_config.h); needs
//                     --headless; not with --listen, --bind or --link.
// PORT is a decimal number from 1 to 65535.
//
// The single-bridge command lines of old keep their meaning: with one
// --listen, a --bind or --link before it is that bridge's too (the last one
// given counts), and --link without --listen names the port of a window's
// service. With several --listen groups, a --bind or --link before the first
// is refused, as are two groups on one TCP port or on one COMn.
#pragma once

#include <string>
#include <vector>

#include "link/link_config.h"
#include "server/bridge_config.h"
#include "shell/command_line.h"

class CZavhostOptions : public CCommandLineOptions {
public:
    // The first bridge (or, without --listen, the --bind / --link given).
    bool m_bListen = false;              // a bridge starts at once (--listen or --config)
    unsigned m_nListenPort = 0;          // its PORT
    std::string m_strBindAddress;        // its ADDRESS; empty: every interface
    bool m_bHeadless = false;            // --headless
    bool m_bLink = false;                // it has a LINE
    std::string m_strLinkLine;           // its LINE
    linkproto::LinkConfig m_linkConfig;  // its LINE parsed

    std::string m_strConfigPath;           // --config's FILE, to read again (LoadBridgeConfigFile); empty: none
    std::vector<CBridgeConfig> m_bridges;  // every bridge: the file's, else one per --listen group

    std::string Usage() const override;
    std::string OptionsHelp() const override;
    bool TakeOption(const std::string& name, CCommandLineValues& values, std::string& error) override;
    bool Check(std::string& error) const override;

private:
    bool TakeListen(CCommandLineValues& values, std::string& error);
    bool TakeBind(CCommandLineValues& values, std::string& error);
    bool TakeLink(CCommandLineValues& values, std::string& error);
    bool TakeConfig(CCommandLineValues& values, std::string& error);
    // A --bind or --link: refused with --config; false with `error` then.
    bool GroupOptionAllowed(const std::string& name, std::string& error) const;
    // The first bridge's values into the single-bridge members above.
    void ShowFirstBridge();

    int m_nListenGroups = 0;         // --listen options taken
    std::string m_strLeadingOption;  // the first --bind / --link before any --listen
};
