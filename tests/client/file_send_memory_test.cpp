// "发送文件" of 100 MB: it arrives whole (counted and digested by the server,
// which keeps none of it) while the program's resident memory stays within a
// few MB of where it started: the file is read as the connection takes it.
// (A test of its own, outside the sanitizer builds, whose allocators keep
// freed memory for a while.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "client/resources/resource.h"
#include "client/zavterm_dlg.h"
#include "tests/client/client_test_support.h"
#include "tests/client/file_send_support.h"
#include "tests/client/loopback_server.h"

namespace clienttest {
namespace {

// Resident memory of this process, in bytes (/proc/self/statm: pages).
long long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = -1;
    statm >> size >> resident;
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

using ZavtermFileSendMemory = ClientWindowTest;

TEST_F(ZavtermFileSendMemory, HundredMegabytesArriveWholeWhileMemoryStaysFlat) {
    constexpr std::uint64_t kSize = 100'000'000;
    // A temporary folder of its own, removed with the file when the test ends.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.path().toStdString() + "/big.bin";
    const std::string small = folder.path().toStdString() + "/small.bin";
    const std::uint64_t smallDigest = WritePatternFile(small, 1000);
    // What the server's digest is after the small file and then the large one.
    const std::uint64_t bothDigest = WritePatternFile(path, kSize, smallDigest);
    LoopbackServer server;
    server.SetKeeping(false);
    long long start = 0, most = 0;
    RunDialog([&](CZavtermDlg& dlg) {
        Type(dlg, IDC_LINK_CONFIG, "");  // the file alone on the connection
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        // A small file first: what the file dialog and the progress window
        // cost once is not what the file costs.
        ASSERT_TRUE(SendFileFromMenu(dlg, small));
        ASSERT_TRUE(Pump([&] { return dlg.SendFileWindow() == nullptr && server.ReceivedCount(0) == 1000; }));
        ASSERT_EQ(server.ReceivedDigest(0), smallDigest);
        start = ResidentBytes();
        most = start;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { most = std::max(most, ResidentBytes()); });
        sampler.start(5);
        ASSERT_TRUE(SendFileFromMenu(dlg, path));
        ASSERT_TRUE(Pump([&] { return dlg.SendFileWindow() == nullptr; }, 100000)) << "the file never ended";
        ASSERT_TRUE(Pump([&] { return server.ReceivedCount(0) >= 1000 + kSize; }));
        PumpFor(50);
        most = std::max(most, ResidentBytes());
        EXPECT_EQ(server.ReceivedCount(0), 1000 + kSize);
        EXPECT_EQ(server.ReceivedDigest(0), bothDigest) << "the file arrived changed or out of order";
    });
    EXPECT_TRUE(Boxes().empty());
    ASSERT_GT(start, 0);
    std::printf("resident memory: %lld MB at the start, %lld MB at most while 100 MB went (%+lld KB)\n", start >> 20,
                most >> 20, (most - start) >> 10);
    // The file's share of the queue (256 KiB), a piece being read, the
    // progress window: a few MB at most, not the file.
    EXPECT_LT(most - start, 8LL * 1024 * 1024);
}

}  // namespace
}  // namespace clienttest
