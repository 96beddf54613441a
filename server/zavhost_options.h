// Zavhost's own options (beside --help and --version, shell/command_line.h):
//   --listen PORT     start the network service on PORT at once, as if the
//                     operator had typed PORT into "服务端口号" and pressed
//                     "启动网络服务";
//   --bind ADDRESS    with --listen: take connections on ADDRESS only (a
//                     numeric IPv4 or IPv6 address of this machine);
//   --headless        no window and no display: boxes are lines on standard
//                     error, SIGTERM / SIGINT end the program; needs --listen;
//   --link LINE       the serial port and its starting settings, as a link
//                     configuration line ("COM3:115200,8,N,1"), for clients
//                     that send no such line (RFC 2217 clients).
// PORT is a decimal number from 1 to 65535.
#pragma once

#include <string>

#include "link/link_config.h"
#include "shell/command_line.h"

class CZavhostOptions : public CCommandLineOptions {
public:
    bool m_bListen = false;              // --listen was given
    unsigned m_nListenPort = 0;          // its PORT
    std::string m_strBindAddress;        // --bind's ADDRESS; empty: every interface
    bool m_bHeadless = false;            // --headless
    bool m_bLink = false;                // --link was given
    std::string m_strLinkLine;           // its LINE
    linkproto::LinkConfig m_linkConfig;  // its LINE parsed

    std::string Usage() const override;
    std::string OptionsHelp() const override;
    bool TakeOption(const std::string& name, CCommandLineValues& values, std::string& error) override;
    bool Check(std::string& error) const override;

private:
    bool TakeLink(CCommandLineValues& values, std::string& error);
};
