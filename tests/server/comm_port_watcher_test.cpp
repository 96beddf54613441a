// The watcher on a real pseudo-terminal: bytes both ways, queued writes,
// reopening, stopping while busy, and a device that goes away.
#include <dirent.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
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
    // Opens the port and starts its watcher (and waits until it runs).
    void Start(CCommPort& port, bool waitUntilRunning = true) {
        ASSERT_TRUE(OpenDefault(port, kPort));
        ASSERT_TRUE(port.StartWatcher());
        if (!waitUntilRunning) return;
        WaitUntilWatching(port, device);
        EXPECT_EQ(port.State(), CCommPort::PortState::Watching);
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

    // True once the bytes written on the device side have left the device's input queue.
    bool WaitUntilTakenFromDevice() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int waiting = 1;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ioctl(device.Slave(), FIONREAD, &waiting) == 0 && waiting == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    static constexpr int kPort = 5;
    testsupport::PtyDevice device;
};

// A writer thread that floods the device side until told to stop.
class Flood {
public:
    explicit Flood(testsupport::PtyDevice& device) {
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
    ASSERT_TRUE(PumpUntil([&] { return owner.received.size() >= sent.size(); }))
        << owner.received.size() << " bytes in " << owner.rxMessages << " messages";
    EXPECT_EQ(owner.received, sent);
    EXPECT_TRUE(owner.AllFrom(kPort));
    // Bytes read together are handed on together.
    EXPECT_LT(owner.rxMessages, static_cast<int>(sent.size() / 4));
    EXPECT_TRUE(Boxes().empty());
}

// The ids of this process's threads.
std::set<std::string> ThreadIds() {
    std::set<std::string> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ids.insert(entry->d_name);
        closedir(tasks);
    }
    return ids;
}

// The processors a thread of this process may run on, as the system lists them.
std::string AllowedProcessors(const std::string& threadId) {
    std::ifstream status("/proc/self/task/" + threadId + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Cpus_allowed_list:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 18));
    return "";
}

// The watcher and the owner take turns; the engine keeps them, and the port's
// I/O thread, on the processor the owner ran on when it opened the port.
TEST_F(WatcherTest, OwnerAndWatcherShareOneProcessor) {
    cpu_set_t all, mine;
    CPU_ZERO(&all);
    for (int n = 0; n < CPU_SETSIZE; ++n) CPU_SET(n, &all);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    sched_setaffinity(0, sizeof all, &all);  // as free as the process may be
    const std::set<std::string> before = ThreadIds();

    CCommPort port;
    Start(port);
    DeviceSends("x");
    ASSERT_TRUE(PumpUntil([&] { return owner.received == "x"; }));

    cpu_set_t pinned;
    ASSERT_EQ(sched_getaffinity(0, sizeof pinned, &pinned), 0);
    EXPECT_EQ(CPU_COUNT(&pinned), 1);
    const std::string owners = AllowedProcessors(std::to_string(gettid()));
    std::set<std::string> started;
    for (const std::string& id : ThreadIds())
        if (before.count(id) == 0) started.insert(id);
    EXPECT_GE(started.size(), 1U) << "the watcher is a thread of its own";
    for (const std::string& id : started) EXPECT_EQ(AllowedProcessors(id), owners) << "thread " << id;
    sched_setaffinity(0, sizeof mine, &mine);
}

TEST_F(WatcherTest, SingleBytesGoAtOnceEachAlone) {
    CCommPort port;
    Start(port);
    for (char c : std::string("\0\xff"
                              "A",
                              3)) {
        const int before = owner.rxMessages;
        DeviceSends(std::string(1, c));
        ASSERT_TRUE(PumpUntil([&] { return owner.rxMessages == before + 1; }));
        EXPECT_EQ(owner.received.back(), c);
    }
    EXPECT_EQ(owner.received, std::string("\0\xff"
                                          "A",
                                          3));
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

// An empty text writes nothing and tells the owner nothing; the text after it
// goes out alone.
TEST_F(WatcherTest, AnEmptyTextWritesNothing) {
    CCommPort port;
    Start(port);
    port.QueueWrite("");
    port.QueueWrite(nullptr, 0);
    port.QueueWrite("x", 0);
    PumpFor(100);
    EXPECT_EQ(device.ReadWaiting(), "");
    port.QueueWrite("next");
    EXPECT_EQ(DeviceReceives(4), "next");
    PumpFor(100);
    EXPECT_TRUE(owner.messages.empty());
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
    // The owner was sent bytes, and nothing it would not take.
    EXPECT_EQ(owner.others, 0);
    EXPECT_TRUE(Boxes().empty());
}

// The device stops reading while the owner queues more than the queue's bound:
// the watcher keeps handing on what the device sends, the queue says "full",
// and once the device reads again every byte arrives in order and the owner
// is told there is room.
TEST_F(WatcherTest, ADeviceThatStopsReadingHoldsWritesButNotInput) {
    CCommPort port;
    Start(port);
    const size_t total = 2 * commport::kWriteQueueLimit + 12345;
    const std::string out = Pattern(total, 3);
    for (size_t at = 0; at < total; at += 5119)
        port.QueueWrite(out.data() + at, static_cast<int>(std::min<size_t>(5119, total - at)));
    EXPECT_TRUE(port.IsWriteQueueFull());

    DeviceSends("ping");
    EXPECT_TRUE(PumpUntil([&] { return owner.received == "ping"; })) << "input waited for the writes";
    EXPECT_EQ(owner.txRoom, 0);

    EXPECT_EQ(DeviceReceives(total), out);
    EXPECT_TRUE(PumpUntil([&] { return owner.txRoom == 1; }));
    EXPECT_FALSE(port.IsWriteQueueFull());
    EXPECT_TRUE(Boxes().empty());
}

// A close while a write waits for a device that reads nothing: the port is
// released and the queue dropped at once.
TEST_F(WatcherTest, ShutdownWhileAWriteWaitsReleasesThePortAndDropsTheQueue) {
    CCommPort port;
    Start(port);
    const std::string out = Pattern(5119, 4);
    for (size_t sent = 0; sent < 2 * commport::kWriteQueueLimit; sent += out.size()) port.QueueWrite(out.data(), 5119);
    ASSERT_TRUE(port.IsWriteQueueFull());
    port.SignalShutdown();
    EXPECT_NE(port.State(), CCommPort::PortState::Watching);
    EXPECT_FALSE(port.IsWriteQueueFull());
    EXPECT_TRUE(PumpUntil([&] { return device.PortReleased(); }));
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
    WaitUntilWatching(port, device);
    owner.received.clear();
    DeviceSends("after");
    EXPECT_TRUE(PumpUntil([&] { return owner.received.size() >= 5; }));
    // What the flood left in the device was purged by the reopen.
    EXPECT_EQ(owner.received, "after");
    port.QueueWrite("ok");
    EXPECT_EQ(DeviceReceives(2), "ok");
}

TEST_F(WatcherTest, ShutdownWhileBytesStreamInClosesThePort) {
    CCommPort port;
    Start(port);
    Flood flood(device);
    ASSERT_TRUE(PumpUntil([&] { return owner.received.size() > 20000; }));
    port.SignalShutdown();
    EXPECT_TRUE(PumpUntil([&] { return device.PortReleased(); }));
    EXPECT_TRUE(PumpUntil([&] { return port.State() == CCommPort::PortState::Closed; }));
    EXPECT_FALSE(port.StartWatcher());  // no port to watch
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
    testsupport::PtyDevice replacement;  // outlives the engine
    CCommPort port;
    Start(port);
    DeviceSends("handed on");
    ASSERT_TRUE(PumpUntil([&] { return owner.received == "handed on"; }));
    // The device sends its last bytes and goes away at once, while the owner is
    // not handling notifications. What the port took from the device before it
    // went away is handed on, in order, before the port is reported closed (the
    // device itself may drop what nobody has read yet when it goes).
    ASSERT_TRUE(device.Write("last words"));
    device.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return owner.closed == 1; }));
    EXPECT_EQ(owner.messages.back(), WM_PORT_CLOSED);
    const std::string tail = owner.received.substr(9);
    EXPECT_EQ(tail, std::string("last words").substr(0, tail.size()));
    EXPECT_TRUE(device.PortReleased());
    EXPECT_EQ(port.State(), CCommPort::PortState::Closed);
    EXPECT_TRUE(owner.AllFrom(kPort));
    // Nothing more comes, and nothing spins.
    const double cpuBefore = CpuSeconds();
    PumpFor(1000);
    EXPECT_LT(CpuSeconds() - cpuBefore, 0.5);
    EXPECT_EQ(owner.closed, 1);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << boxes.back().text;
    // The system's text as a Simplified Chinese system gives it.
    EXPECT_NE(boxes[0].text.find("Failed with the following error: \n设备未连接。\r\n\nPort: 5\n"), std::string::npos)
        << boxes[0].text;
    EXPECT_EQ(boxes[0].caption, "Application Error");
    // Text queued now is not written anywhere, and the engine can be reopened.
    port.QueueWrite("late");
    devices.Map(kPort, replacement.SlavePath());
    ASSERT_TRUE(OpenDefault(port, kPort));
    ASSERT_TRUE(port.StartWatcher());
    port.QueueWrite("new");
    EXPECT_EQ(replacement.Read(3), "new");
}

}  // namespace
}  // namespace enginetest
