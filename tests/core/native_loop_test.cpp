// The platform's own loop: timers, CallSoon, the loop's run and quit, waits
// ended by the first event, work sent from other threads, and signals
// delivered through their pipes.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/stop_signals.h"
#include "platform/core/thread_queue.h"
#include "platform/core/wnd.h"
#include "tests/core/native_loop_fixture.h"

namespace {

using looptest::NativeLoopTest;
using looptest::Pipe;
using looptest::RunFor;
using looptest::RunUntil;
using platform::LoopTimer;
using Clock = std::chrono::steady_clock;

// Timers fire by deadline; equal deadlines in the order they were started.
TEST_F(NativeLoopTest, SingleShotTimersFireOnceInDeadlineOrder) {
    struct Case {
        std::string name;
        int intervalMs;
    };
    const Case cases[] = {{"c", 30}, {"a0", 0}, {"b", 15}, {"a1", 0}, {"b2", 15}, {"d", 45}};
    std::vector<std::string> fired;
    std::vector<std::unique_ptr<LoopTimer>> timers;
    for (const Case& c : cases) {
        timers.push_back(std::make_unique<LoopTimer>([&, name = c.name] { fired.push_back(name); }));
        timers.back()->Start(c.intervalMs, true);
        EXPECT_TRUE(timers.back()->IsActive());
    }
    ASSERT_TRUE(RunUntil([&] { return fired.size() == 6; }));
    RunFor(60);
    EXPECT_EQ(fired, (std::vector<std::string>{"a0", "a1", "b", "b2", "c", "d"}));
    for (const auto& timer : timers) EXPECT_FALSE(timer->IsActive());
}

TEST_F(NativeLoopTest, TimerFiresNoEarlierThanItsInterval) {
    for (const int intervalMs : {1, 7, 25}) {
        Clock::time_point firedAt{};
        LoopTimer timer([&] { firedAt = Clock::now(); });
        const Clock::time_point started = Clock::now();
        timer.Start(intervalMs, true);
        ASSERT_TRUE(RunUntil([&] { return firedAt != Clock::time_point{}; }));
        EXPECT_GE(firedAt - started, std::chrono::milliseconds(intervalMs)) << intervalMs;
    }
}

TEST_F(NativeLoopTest, RepeatingTimerFiresUntilStoppedAndIsActiveMeanwhile) {
    int fired = 0;
    bool activeInCallback = false;
    std::unique_ptr<LoopTimer> timer;
    timer = std::make_unique<LoopTimer>([&] {
        activeInCallback = timer->IsActive();
        if (++fired == 3) timer->Stop();
    });
    timer->Start(5);
    ASSERT_TRUE(RunUntil([&] { return fired == 3; }));
    RunFor(40);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(activeInCallback) << "a repeating timer stays active in its callback";
    EXPECT_FALSE(timer->IsActive());
}

TEST_F(NativeLoopTest, RestartPostponesAndStopCancels) {
    int restarted = 0, stopped = 0;
    LoopTimer restart([&] { ++restarted; });
    LoopTimer stop([&] { ++stopped; });
    restart.Start(100000, true);
    restart.Start(5, true);  // the later start wins: fires once, soon
    stop.Start(5, true);
    stop.Stop();
    EXPECT_FALSE(stop.IsActive());
    ASSERT_TRUE(RunUntil([&] { return restarted == 1; }));
    RunFor(30);
    EXPECT_EQ(restarted, 1);
    EXPECT_EQ(stopped, 0);
}

TEST_F(NativeLoopTest, TimerCallbackMayDestroyItselfAndAnotherDueTimer) {
    int selfCalls = 0, otherCalls = 0;
    std::unique_ptr<LoopTimer> self, other;
    self = std::make_unique<LoopTimer>([&, state = std::string(64, 's')] {
        ++selfCalls;
        self.reset();
        other.reset();
        EXPECT_EQ(state.size(), 64u);  // the callback's own state, after its timer went
    });
    other = std::make_unique<LoopTimer>([&] { ++otherCalls; });
    self->Start(0);  // repeating: it would come again if it survived
    other->Start(0, true);
    ASSERT_TRUE(RunUntil([&] { return selfCalls == 1; }));
    RunFor(20);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(otherCalls, 0) << "due in the same turn, but destroyed first";
}

TEST_F(NativeLoopTest, RepeatingZeroIntervalTimerLetsTheTurnEnd) {
    int fired = 0;
    LoopTimer timer([&] { ++fired; });
    timer.Start(0);
    platform::ProcessLoopEvents(0);
    EXPECT_LE(fired, 1) << "one firing a turn";
    ASSERT_TRUE(RunUntil([&] { return fired >= 5; }));
}

TEST_F(NativeLoopTest, CallSoonRunsInOrderAndWhatItQueuesWaitsForTheNextTurn) {
    std::vector<std::string> ran;
    platform::CallSoon([&] {
        ran.push_back("a");
        platform::CallSoon([&] { ran.push_back("c"); });
    });
    platform::CallSoon([&] { ran.push_back("b"); });
    platform::ProcessLoopEvents(0);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    platform::ProcessLoopEvents(0);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

// A task that runs the loop itself (as a blocking socket call does) lets the
// tasks queued before it run first, in order.
TEST_F(NativeLoopTest, NestedTurnKeepsTheOrderOfCallSoon) {
    std::vector<std::string> ran;
    platform::CallSoon([&] {
        ran.push_back("a");
        platform::CallSoon([&] { ran.push_back("c"); });
        platform::ProcessLoopEvents(0);
        ran.push_back("a-end");
    });
    platform::CallSoon([&] { ran.push_back("b"); });
    platform::ProcessLoopEvents(0);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "a-end"}));
}

TEST_F(NativeLoopTest, ManyCallSoonTasksAllRunOnce) {
    std::vector<int> ran;
    for (int i = 0; i < 1000; ++i) platform::CallSoon([&ran, i] { ran.push_back(i); });
    platform::ProcessLoopEvents(0);
    ASSERT_EQ(ran.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
}

TEST_F(NativeLoopTest, RunLoopReturnsTheCodeOfQuitLoop) {
    platform::QuitLoop(3);  // no RunLoop runs: nothing to end
    bool ranAfterQuit = false;
    LoopTimer quit([&] {
        platform::QuitLoop(7);
        ranAfterQuit = true;  // the handler that quits runs to its end
    });
    quit.Start(5, true);
    EXPECT_EQ(platform::RunLoop(), 7);
    EXPECT_TRUE(ranAfterQuit);

    // The loop runs again after a quit.
    platform::CallSoon([] { platform::QuitLoop(9); });
    EXPECT_EQ(platform::RunLoop(), 9);
}

TEST_F(NativeLoopTest, QuitLoopEndsNestedRunLoopsToo) {
    int inner = -1;
    platform::CallSoon([&] {
        platform::CallSoon([] { platform::QuitLoop(4); });
        inner = platform::RunLoop();
    });
    EXPECT_EQ(platform::RunLoop(), 4);
    EXPECT_EQ(inner, 4);
}

// A wait ends at the first event, a descriptor that becomes ready or a
// timer, not at its limit.
TEST_F(NativeLoopTest, ProcessLoopEventsWaitsForTheFirstEvent) {
    constexpr int kLimitMs = 60000;
    Pipe pipe;
    bool read = false;
    platform::DescriptorWatch watch(pipe.read, platform::DescriptorWatch::Direction::Read,
                                    [&] { read = pipe.Take() == "w"; });
    watch.SetEnabled(true);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pipe.Put("w");
    });
    auto started = Clock::now();
    platform::ProcessLoopEvents(kLimitMs);
    writer.join();
    EXPECT_TRUE(read);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kLimitMs / 2));

    bool fired = false;
    LoopTimer timer([&] { fired = true; });
    timer.Start(20, true);
    started = Clock::now();
    platform::ProcessLoopEvents(kLimitMs);
    EXPECT_TRUE(fired);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kLimitMs / 2));
}

// The serial engine's watcher hands bytes to the window with SendMessage: the
// loop runs what other threads send and post to its thread while it sleeps.
TEST_F(NativeLoopTest, WorkFromAnotherThreadRunsOnTheLoopThread) {
    const auto loopQueue = platform::CurrentThreadQueue();
    const auto loopThread = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn;
    std::atomic<int> sendsDone{0};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            if (platform::SendToThread(loopQueue, [&] { ranOn.push_back(std::this_thread::get_id()); })) ++sendsDone;
        platform::PostToThread(loopQueue, [] { platform::QuitLoop(5); });
    });
    EXPECT_EQ(platform::RunLoop(), 5);
    worker.join();
    EXPECT_EQ(sendsDone.load(), 100);
    ASSERT_EQ(ranOn.size(), 100u);
    for (const auto& id : ranOn) EXPECT_EQ(id, loopThread);
}

class CountingWnd : public CWnd {
public:
    LRESULT WindowProc(UINT, WPARAM wParam, LPARAM) override {
        received.push_back(static_cast<int>(wParam));
        return 1;
    }
    std::vector<int> received;
};

TEST_F(NativeLoopTest, WindowMessagesSentFromAWorkerArriveInOrder) {
    CountingWnd wnd;
    ASSERT_TRUE(wnd.CreateMessageWindow());
    std::atomic<int> answered{0};
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i)
            if (SendMessageA(wnd.m_hWnd, 1031, static_cast<WPARAM>(i), 0) == 1) ++answered;
    });
    EXPECT_TRUE(RunUntil([&] { return answered.load() == 300; }));
    worker.join();
    ASSERT_EQ(wnd.received.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(wnd.received[static_cast<size_t>(i)], i);
}

// A thread of its own starts its own loop; work posted to it before its loop
// started runs once the loop does.
TEST(NativeLoopThreads, EachThreadRunsItsOwnLoopAndFindsEarlierWork) {
    std::atomic<bool> queueReady{false};
    platform::ThreadQueuePtr queue;
    std::atomic<bool> mayRun{false};
    int code = -1;
    std::thread owner([&] {
        queue = platform::CurrentThreadQueue();
        queueReady = true;
        while (!mayRun) std::this_thread::yield();
        EXPECT_FALSE(platform::LoopOnThisThread());
        code = platform::RunLoop();
        EXPECT_TRUE(platform::LoopOnThisThread());
    });
    while (!queueReady) std::this_thread::yield();
    ASSERT_TRUE(platform::PostToThread(queue, [] { platform::QuitLoop(11); }));
    mayRun = true;
    owner.join();
    EXPECT_EQ(code, 11);
}

// Signals as requests on the loop: each kind runs its own handler, and a
// burst before the loop turns runs it once.
TEST_F(NativeLoopTest, SignalsRunTheirHandlersOnTheLoop) {
    int stops = 0, reloads = 0;
    ASSERT_TRUE(platform::WatchStopSignals([&] { ++stops; }));
    ASSERT_TRUE(platform::WatchReloadSignal([&] { ++reloads; }));
    struct Case {
        std::vector<int> raised;
        int stops, reloads;
    };
    const Case cases[] = {
        {{SIGHUP}, 0, 1},          {{SIGTERM}, 1, 0}, {{SIGINT}, 1, 0}, {{SIGHUP, SIGHUP, SIGHUP}, 0, 1},
        {{SIGTERM, SIGHUP}, 1, 1},
    };
    for (const Case& c : cases) {
        stops = reloads = 0;
        for (const int signal : c.raised) ASSERT_EQ(raise(signal), 0);
        EXPECT_TRUE(RunUntil([&] { return stops + reloads >= c.stops + c.reloads; }));
        RunFor(20);
        EXPECT_EQ(stops, c.stops) << c.raised.size() << " signals, first " << c.raised[0];
        EXPECT_EQ(reloads, c.reloads) << c.raised.size() << " signals, first " << c.raised[0];
    }

    // Replacing a handler: the new one runs.
    bool replaced = false;
    ASSERT_TRUE(platform::WatchReloadSignal([&] { replaced = true; }));
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_TRUE(RunUntil([&] { return replaced; }));
}

}  // namespace
