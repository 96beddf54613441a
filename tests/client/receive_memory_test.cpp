// The receive box's memory: 30 MB received cost about what the scrollback
// bound's text costs, not 12 bytes for every byte as an unbounded box does.
// (A test of its own, outside the sanitizer builds, whose allocators keep
// freed memory.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "client/client_defaults.h"
#include "client/resources/resource.h"
#include "client/zavterm_dlg.h"
#include "tests/client/client_test_support.h"
#include "tests/client/loopback_server.h"

namespace clienttest {
namespace {

// Resident memory of this process, in bytes.
long long ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

using ZavtermMemory = ClientWindowTest;

TEST_F(ZavtermMemory, ThirtyMegabytesReceivedStayNearTheScrollbackBoundsCost) {
    constexpr std::size_t kTotal = 30 * 1024 * 1024;
    constexpr std::size_t kPart = 256 * 1024 + 7;
    LoopbackServer server;
    std::string part;
    for (int i = 0; part.size() < kPart; ++i)
        part += "device line " + std::to_string(i) + " ..........................\r\n";
    part.resize(kPart);
    long long before = 0, after = 0;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        // The box at its bound first, so that the figure compares like with like.
        before = ResidentBytes();
        std::size_t sent = 0;
        std::thread sender([&] {
            while (sent < kTotal) {
                server.Send(0, part);
                sent += part.size();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            server.Send(0, "END");
        });
        const bool shown = Pump(
            [&] {
                const std::string& s = dlg.m_strReceived.str();
                return s.size() >= 3 && s.compare(s.size() - 3, 3, "END") == 0;
            },
            300000);
        sender.join();
        ASSERT_TRUE(shown);
        after = ResidentBytes();
        EXPECT_LE(dlg.m_ctlReceived.GetWindowTextLength(), client::kReceiveScrollbackChars + client::kReceiveTrimSlack);
    });
    ASSERT_GT(before, 0);
    const long long grown = after - before;
    std::printf("resident memory: %lld MB before, %lld MB after 30 MB received (%+lld MB)\n", before >> 20, after >> 20,
                grown >> 20);
    // An unbounded box grew by about 350 MB here; the bounded one holds about
    // 2.25 million characters with their lines and the window's copy.
    EXPECT_LT(grown, 80LL * 1024 * 1024);
}

}  // namespace
}  // namespace clienttest
