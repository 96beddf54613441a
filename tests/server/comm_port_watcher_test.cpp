// The watcher on a real pseudo-terminal: bytes both ways, queued writes,
// reopening, stopping while busy, and a device that goes away.
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "tests/server/engine_fixture.h"

namespace enginetest {
namespace {

class WatcherTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        devices.Map(kPort, device.SlavePath());
    }
    // Opens the port and starts its watcher. The watcher purges the port when
    // it starts; with `waitUntilRunning` a byte written through it shows that it
    // has, so that bytes the device sends from then on are all received.
    void Start(CCommPort& port, bool waitUntilRunning = true) {
        ASSERT_TRUE(OpenDefault(port, kPort));
        ASSERT_TRUE(port.StartWatcher());
        if (!waitUntilRunning) return;
        port.QueueWrite("S");
        ASSERT_EQ(device.Read(1), "S");
        ASSERT_TRUE(PumpUntil([&] { return owner.txDone == 1; }));
        owner.txDone = 0;
        owner.lParams.clear();
    }
    // Writes `bytes` on the device side, delivering the notifications meanwhile.
    void DeviceSends(const std::string& bytes) {
        std::atomic<bool> done{false};
        std::thread writer([&] {
            EXPECT_TRUE(device.Write(bytes));
            done = true;
        });
        PumpUntil([&] { return done.load(); });
        writer.join();
    }

    // Reads `size` bytes on the device side, delivering the notifications meanwhile.
    std::string DeviceReceives(size_t size) {
        std::atomic<bool> done{false};
        std::string got;
        std::thread reader([&] {
            got = device.Read(size);
            done = true;
        });
        PumpUntil([&] { return done.load(); });
        reader.join();
        return got;
    }

    static constexpr int kPort = 5;
    ptytest::PtyDevice device;
};

// A writer thread that floods the device side until told to stop.
class Flood {
public:
    explicit Flood(ptytest::PtyDevice& device) {
        m_thread = std::thread([this, &device] {
            const std::string chunk = Pattern(4096);
            while (!m_stop) device.Write(chunk, 50);
        });
    }
    ~Flood() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(WatcherTest, EveryByteValueReachesTheOwnerInOrderWithThePortNumber) {
    CCommPort port;
    Start(port);
    const std::string sent = Pattern(100000);
    DeviceSends(sent);
    ASSERT_TRUE(PumpUntil([&] { return owner.received.size() >= sent.size(); }));
    EXPECT_EQ(owner.received, sent);
    EXPECT_TRUE(owner.AllFrom(kPort));
    // Bytes read together are handed on together.
    EXPECT_LT(owner.rxMessages, static_cast<int>(sent.size() / 4));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WatcherTest, SingleBytesGoAtOnceEachAlone) {
    CCommPort port;
    Start(port);
    for (char c : std::string("\0\xff" "A", 3)) {
        const int before = owner.rxMessages;
        DeviceSends(std::string(1, c));
        ASSERT_TRUE(PumpUntil([&] { return owner.rxMessages == before + 1; }));
        EXPECT_EQ(owner.received.back(), c);
    }
    EXPECT_EQ(owner.received, std::string("\0\xff" "A", 3));
}

TEST_F(WatcherTest, QueuedBytesReachTheDeviceWhole) {
    CCommPort port;
    Start(port);
    const std::string text("AT\0\xff\r\n", 6);
    port.QueueWrite(text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(device.Read(text.size()), text);
    // A text far over the 511 bytes of the write buffer arrives whole.
    const std::string longText = Pattern(20000, 7);
    port.QueueWrite(longText.data(), static_cast<int>(longText.size()));
    EXPECT_EQ(DeviceReceives(longText.size()), longText);
    EXPECT_TRUE(owner.AllFrom(kPort));
}

TEST_F(WatcherTest, TextsQueuedTogetherAreAllWrittenInOrder) {
    CCommPort port;
    ASSERT_TRUE(OpenDefault(port, kPort));
    // Queued before the watcher runs, so none has been taken when the next comes.
    std::string all;
    for (int i = 0; i < 50; ++i) {
        const std::string text = "line " + std::to_string(i) + "\r\n";
        port.QueueWrite(text.c_str());
        all += text;
    }
    ASSERT_TRUE(port.StartWatcher());
    EXPECT_EQ(DeviceReceives(all.size()), all);
}

TEST_F(WatcherTest, AnEmptyTextEndsInOneTxDone) {
    CCommPort port;
    Start(port);
    port.QueueWrite("");
    ASSERT_TRUE(PumpUntil([&] { return owner.txDone == 1; }));
    PumpFor(200);
    EXPECT_EQ(owner.txDone, 1);
    EXPECT_EQ(device.ReadWaiting(), "");
}

// Writing discards neither bytes received and not yet read nor output not yet
// sent: both directions at once, every byte arrives.
TEST_F(WatcherTest, BothDirectionsAtOnceLoseNothing) {
    CCommPort port;
    Start(port);
    const std::string in = Pattern(200000, 1), out = Pattern(200000, 2);
    std::atomic<bool> done{false};
    std::string got;
    std::thread deviceSide([&] {
        std::thread reader([&] { got = device.Read(out.size()); });
        EXPECT_TRUE(device.Write(in));
        reader.join();
        done = true;
    });
    for (size_t at = 0; at < out.size(); at += 1000) port.QueueWrite(out.data() + at, 1000);
    ASSERT_TRUE(PumpUntil([&] { return done.load() && owner.received.size() >= in.size(); }));
    deviceSide.join();
    EXPECT_EQ(owner.received, in);
    EXPECT_EQ(got, out);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WatcherTest, ReopenWhileWatchingAppliesTheNewSettingsAndWatchesAgain) {
    CCommPort port;
    Start(port);
    DeviceSends("before");
    ASSERT_TRUE(PumpUntil([&] { return owner.received == "before"; }));
    {
        Flood flood(device);  // the old watcher is busy reading when the reopen comes
        PumpUntil([&] { return owner.received.size() > 10000; });
        ASSERT_TRUE(port.Open(&owner, kPort, 9600, 'N', 8, 2, EV_RXCHAR | EV_RXFLAG, 512));
    }
    const termios t = device.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    ASSERT_TRUE(port.StartWatcher());
    port.QueueWrite("S");
    ASSERT_EQ(device.Read(1), "S");
    owner.received.clear();
    DeviceSends("after");
    EXPECT_TRUE(PumpUntil([&] { return owner.received.size() >= 5; }));
    // What the flood left in the device was purged by the reopen.
    EXPECT_EQ(owner.received, "after");
    port.QueueWrite("ok");
    EXPECT_EQ(device.Read(2), "ok");
}

TEST_F(WatcherTest, ShutdownWhileBytesStreamInClosesThePort) {
    CCommPort port;
    Start(port);
    Flood flood(device);
    ASSERT_TRUE(PumpUntil([&] { return owner.received.size() > 20000; }));
    port.SignalShutdown();
    EXPECT_TRUE(PumpUntil([&] { return device.PortReleased(); }));
}

TEST_F(WatcherTest, DestroyWhileBytesStreamInAndTheOwnerIsSlow) {
    owner.slowMs = 100;
    {
        CCommPort port;
        Start(port);
        Flood flood(device);
        ASSERT_TRUE(PumpUntil([&] { return owner.rxMessages >= 2; }));
        // The destructor runs on the owner's thread while the watcher waits for it.
    }
    EXPECT_TRUE(device.PortReleased());
}

TEST_F(WatcherTest, DestroyRightAfterStartWatcher) {
    for (int i = 0; i < 30; ++i) {
        {
            CCommPort port;
            Start(port, false);
        }
        ASSERT_TRUE(device.PortReleased()) << "round " << i;
    }
    // And a reopen right after starting, on the same engine.
    CCommPort port;
    for (int i = 0; i < 30; ++i) Start(port, false);
    port.SignalShutdown();
    EXPECT_TRUE(PumpUntil([&] { return device.PortReleased(); }));
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(WatcherTest, DeviceGoneIsReportedOnceAndThePortCloses) {
    CCommPort port;
    Start(port);
    DeviceSends("last words");
    device.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return owner.closed == 1; }));
    // Bytes that came before are all handed on first.
    EXPECT_EQ(owner.received, "last words");
    EXPECT_TRUE(device.PortReleased());
    EXPECT_TRUE(owner.AllFrom(kPort));
    // Nothing more comes, and nothing spins.
    const double cpuBefore = CpuSeconds();
    PumpFor(1000);
    EXPECT_LT(CpuSeconds() - cpuBefore, 0.5);
    EXPECT_EQ(owner.closed, 1);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("The device is not connected.\r\n\nPort: 5\n"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].caption, "Application Error");
    // Text queued now is not written anywhere, and the engine can be reopened.
    port.QueueWrite("late");
    ptytest::PtyDevice replacement;
    devices.Map(kPort, replacement.SlavePath());
    ASSERT_TRUE(OpenDefault(port, kPort));
    ASSERT_TRUE(port.StartWatcher());
    port.QueueWrite("new");
    EXPECT_EQ(replacement.Read(3), "new");
}

}  // namespace
}  // namespace enginetest
