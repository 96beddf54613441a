// Window messages between threads: SendMessage from a worker is handled on the
// window's thread, synchronously, and never after the window has gone.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "platform/core/event_pump.h"
#include "platform/core/message_box.h"
#include "platform/core/thread_queue.h"
#include "platform/core/wnd.h"

namespace {

class RecordingWnd : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
        handledOn = std::this_thread::get_id();
        received.push_back(static_cast<int>(wParam));
        return static_cast<LRESULT>(message) + 1;
    }
    std::thread::id handledOn;
    std::vector<int> received;
};

TEST(WindowMessages, SentFromWorkerAreHandledOnOwnerThreadInOrder) {
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateMessageWindow());
    std::atomic<int> results{0};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i)
            if (SendMessageA(wnd.m_hWnd, 1031, static_cast<WPARAM>(i), 7) == 1032) ++results;
        finished = true;
    });
    ASSERT_TRUE(platform::ProcessEventsUntil([&] { return finished.load(); }, 10000));
    worker.join();
    EXPECT_EQ(results.load(), 500);
    EXPECT_EQ(wnd.handledOn, std::this_thread::get_id());
    ASSERT_EQ(wnd.received.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(wnd.received[static_cast<size_t>(i)], i);
}

TEST(WindowMessages, PeekMessageDeliversSentMessagesToAPollingThread) {
    RecordingWnd wnd;
    wnd.CreateMessageWindow();
    std::atomic<bool> sent{false};
    std::thread worker([&] {
        SendMessageA(wnd.m_hWnd, 1031, 42, 0);
        sent = true;
    });
    // The owner polls without an event loop, as a stop loop does.
    MSG msg;
    while (!sent) PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    worker.join();
    ASSERT_EQ(wnd.received.size(), 1u);
    EXPECT_EQ(wnd.received[0], 42);
}

// A thread waiting for its own send runs what is sent to it meanwhile: two
// threads that send to each other both get their answers, round after round
// (a wake-up lost between the waiting thread's look and its sleep would hang
// one of the rounds).
TEST(ThreadQueues, TwoThreadsThatSendToEachOtherBothGetTheirAnswers) {
    std::promise<platform::ThreadQueuePtr> servingQueue;
    std::atomic<bool> stop{false};
    std::thread serving([&] {
        servingQueue.set_value(platform::CurrentThreadQueue());
        while (!stop) {
            pollfd p{platform::WakeDescriptor(platform::CurrentThreadQueue()), POLLIN, 0};
            poll(&p, 1, 50);
            platform::ClearWake();
            platform::RunAllTasks();
        }
    });
    const platform::ThreadQueuePtr served = servingQueue.get_future().get();
    constexpr int kRounds = 2000;
    std::atomic<int> answered{0};
    auto asking = std::async(std::launch::async, [&] {
        const platform::ThreadQueuePtr asker = platform::CurrentThreadQueue();
        for (int round = 0; round < kRounds; ++round) {
            int ranHere = 0;
            const bool sent =
                platform::SendToThread(served, [&] { platform::SendToThread(asker, [&] { ++ranHere; }); });
            if (sent && ranHere == 1) ++answered;
        }
    });
    if (asking.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "two threads sending to each other hang after %d rounds\n", answered.load());
        std::abort();  // the threads cannot be stopped; failing beats hanging
    }
    EXPECT_EQ(answered.load(), kRounds);
    stop = true;
    serving.join();
}

// A thread waiting for another that sends to it meanwhile (the engine's stop):
// every send is answered, and the end of the other thread's work, told by
// WakeThread alone, ends the wait.
TEST(ThreadQueues, RunningSentTasksUntilDoneAnswersSendsAndWakesForTheEnd) {
    const platform::ThreadQueuePtr waiter = platform::CurrentThreadQueue();
    std::atomic<bool> finished{false};
    std::atomic<int> answered{0};
    constexpr int kSends = 500;
    std::thread worker([&] {
        for (int i = 0; i < kSends; ++i) {
            int ran = 0;
            if (platform::SendToThread(waiter, [&] { ++ran; }) && ran == 1) ++answered;
        }
        // Its end is a flag and a wake-up, no send: the waiter must look again.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
        platform::WakeThread(waiter);
    });
    platform::RunSentTasksUntil([&] { return finished.load(); });
    worker.join();
    EXPECT_EQ(answered.load(), kSends);
}

TEST(WindowMessages, SendToAGoneWindowReturnsZeroWithoutHandling) {
    HWND stale;
    {
        RecordingWnd wnd;
        wnd.CreateMessageWindow();
        stale = wnd.m_hWnd;
    }
    EXPECT_FALSE(IsWindow(stale));
    LRESULT r = -1;
    std::thread worker([&] { r = SendMessageA(stale, 1031, 1, 0); });
    worker.join();
    EXPECT_EQ(r, 0);
}

TEST(WindowMessages, SendWaitingOnAThreadThatEndsFails) {
    platform::ThreadQueuePtr target;
    std::atomic<bool> ready{false}, release{false};
    std::thread owner([&] {
        target = platform::CurrentThreadQueue();
        ready = true;
        while (!release) std::this_thread::yield();
    });
    while (!ready) std::this_thread::yield();
    std::atomic<bool> ran{false};
    std::thread sender([&] {
        bool ok = platform::SendToThread(target, [&] { ran = true; });
        EXPECT_FALSE(ok);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
    owner.join();
    sender.join();
    EXPECT_FALSE(ran.load());
}

TEST(MessageBoxes, BoxFromWorkerIsShownOnUiThreadWithoutBlockingTheWorker) {
    RecordingWnd wnd;
    wnd.CreateMessageWindow();  // makes this the user-interface thread
    std::vector<std::string> shown;
    std::thread::id shownOn;
    auto previous = platform::SetMessageBoxSink([&](const platform::MessageBoxRequest& box) {
        shown.push_back(box.caption + "|" + box.text);
        shownOn = std::this_thread::get_id();
        return IDOK;
    });
    int answer = 0;
    std::thread worker([&] { answer = MessageBoxA(nullptr, "port gone", "Application Error", MB_OK | MB_ICONERROR); });
    worker.join();  // returned without the UI thread running anything
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(shown.empty());
    platform::ProcessEventsUntil([&] { return !shown.empty(); }, 5000);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Application Error|port gone");
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    platform::SetMessageBoxSink(previous);
}

}  // namespace
