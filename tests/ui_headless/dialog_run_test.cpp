// Dialogs without a display run on the platform's loop: a modal one until
// EndDialog, modeless ones side by side until DestroyWindow, their timers,
// and messages sent from other threads, handled on the loop's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/core/event_loop.h"
#include "tests/ui_headless/headless_test_support.h"

namespace headlesstest {
namespace {

// Timer ids count per window, so several dialogs can use kTick at once.
constexpr UINT_PTR kTick = 1;
constexpr UINT_PTR kSecond = 2;

// DoModal blocks, so each case ends the dialog from within, through a timer that comes due once
// the loop is running.
TEST(HeadlessModal, EndDialogEndsDoModalWithItsCode) {
    const struct {
        const char* how;
        std::function<void(CBridgeDlg&)> end;
        INT_PTR result;
    } cases[] = {
        {"EndDialog from a timer", [](CBridgeDlg& d) { d.EndDialog(42); }, 42},
        {"the OK button", [](CBridgeDlg& d) { d.GetDlgItem(IDOK)->SendMessage(BM_CLICK); }, IDOK},
        {"the close command", [](CBridgeDlg& d) { d.SendMessage(WM_SYSCOMMAND, SC_CLOSE); }, IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        CBridgeDlg dialog;
        dialog.onInit = [](CBridgeDlg& d) { d.SetTimer(kTick, 1); };
        dialog.onTimer = [&](CBridgeDlg& d, UINT_PTR) { c.end(d); };
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.m_hWnd, nullptr);
    }
    // Ended before its loop started: no loop runs at all.
    CBridgeDlg early;
    early.onInit = [](CBridgeDlg& d) { d.EndDialog(7); };
    EXPECT_EQ(early.DoModal(), 7);
}

// The inner dialog is opened from the outer one's timer, while the outer loop is running. It must
// return IDCANCEL without reaching its initialisation; innerResult starts at 0 so that an
// untouched value cannot pass for that answer.
TEST(HeadlessModal, AModalDialogInsideAnotherIsCancelledAtOnce) {
    CBridgeDlg outer;
    INT_PTR innerResult = 0;
    bool innerInitialised = false;
    outer.onInit = [](CBridgeDlg& d) { d.SetTimer(kTick, 1); };
    outer.onTimer = [&](CBridgeDlg& d, UINT_PTR) {
        // Killed first, so that no further tick can open a second inner dialog.
        d.KillTimer(kTick);
        CBridgeDlg inner;
        inner.onInit = [&](CBridgeDlg&) { innerInitialised = true; };
        innerResult = inner.DoModal();
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_EQ(innerResult, IDCANCEL);
    EXPECT_FALSE(innerInitialised);
}

TEST(HeadlessTimers, EachTimerDeliversWmTimerUntilKilled) {
    CBridgeDlg dialog;
    std::vector<std::pair<HWND, UINT_PTR>> procCalls;
    // A timer procedure is a plain function pointer and its lambda cannot capture, so it reaches
    // the test's vector through this static pointer.
    static std::vector<std::pair<HWND, UINT_PTR>>* s_calls = nullptr;
    s_calls = &procCalls;
    dialog.onInit = [](CBridgeDlg& d) {
        EXPECT_EQ(d.SetTimer(kTick, 5), kTick);
        EXPECT_FALSE(d.KillTimer(99));
    };
    dialog.onTimer = [](CBridgeDlg& d, UINT_PTR id) {
        // The current delivery is already in `timers` when onTimer runs, so a count of 3 means
        // this is the third tick.
        const auto ticks = std::count(d.timers.begin(), d.timers.end(), kTick);
        if (id == kTick && ticks == 3) {
            // Killed from its own delivery; the second timer and a procedure take over.
            EXPECT_TRUE(d.KillTimer(kTick));
            d.SetTimer(kSecond, 5);
            d.SetTimer(3, 5, [](HWND hwnd, UINT message, UINT_PTR timer, DWORD) {
                EXPECT_EQ(message, WM_TIMER);
                s_calls->emplace_back(hwnd, timer);
                // The call was recorded just above, so size 1 means the first call; killing the
                // timer there must leave exactly one entry.
                if (s_calls->size() == 1) CWnd::FromHandle(hwnd)->KillTimer(timer);
            });
        }
        if (id == kSecond && std::count(d.timers.begin(), d.timers.end(), kSecond) == 2) d.EndDialog(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Three ticks of kTick, then two of kSecond, the second of which ends the dialog. Timer 3 is
    // missing because its deliveries go to the procedure instead of onTimer.
    EXPECT_EQ(dialog.timers, (std::vector<UINT_PTR>{kTick, kTick, kTick, kSecond, kSecond}));
    ASSERT_EQ(procCalls.size(), 1u);
    EXPECT_EQ(procCalls[0].second, 3u);
}

// Several bridges at once, each a modeless dialog with its own state and
// timer, beside a main dialog that runs the loop.
TEST(HeadlessModeless, SeveralDialogsRunAtOnceAndOneEndsWhileTheOthersGoOn) {
    std::vector<std::unique_ptr<CBridgeDlg>> bridges;
    for (UINT port : {5050u, 5051u, 5052u}) {
        auto bridge = std::make_unique<CBridgeDlg>();
        bridge->m_nPort = port;
        bridge->onInit = [port](CBridgeDlg& d) {
            d.SetWindowText(("网桥 " + std::to_string(port)).c_str());
            d.SetTimer(kTick, 2);
        };
        ASSERT_TRUE(bridge->Create(IDD_BRIDGE));
        bridges.push_back(std::move(bridge));
    }
    CBridgeDlg& doomed = *bridges[1];
    // Handles are copied while the dialog lives, because m_hWnd is null after its end and the
    // checks below need the old values.
    const HWND doomedHandle = doomed.m_hWnd;
    const HWND doomedEdit = doomed.GetDlgItem(IDC_PORT)->m_hWnd;
    std::size_t othersAtDeath[2] = {0, 0};
    // The middle one ends itself from its own timer, as a bridge whose port went away.
    doomed.onTimer = [&](CBridgeDlg& d, UINT_PTR) {
        // The first tick is let pass. On the second the dialog notes how far its neighbours have
        // come and destroys itself, so its own count must stay at 2.
        if (d.timers.size() < 2) return;
        othersAtDeath[0] = bridges[0]->timers.size();
        othersAtDeath[1] = bridges[2]->timers.size();
        EXPECT_TRUE(d.DestroyWindow());
    };
    for (std::size_t i = 0; i < bridges.size(); ++i) {
        EXPECT_EQ(bridges[i]->ItemText(IDC_PORT), std::to_string(5050 + i));
        CString caption;
        bridges[i]->GetWindowText(caption);
        EXPECT_EQ(caption.str(), "网桥 " + std::to_string(5050 + i));
    }
    // Only the first bridge's status changes; the third must still show its initial text at the
    // end, which proves that the dialogs share no control state.
    bridges[0]->SetDlgItemText(IDC_STATUS, "只有第一个");

    CBridgeDlg main;
    main.onInit = [](CBridgeDlg& d) { d.SetTimer(kTick, 2); };
    main.onTimer = [&](CBridgeDlg& d, UINT_PTR) {
        const bool doomedGone = !IsWindow(doomedHandle);
        // The counts in othersAtDeath mean something only once the middle dialog is gone, so that
        // is tested first. Each neighbour then needs at least three more ticks: from 2 at the time
        // of death, it must reach 5.
        if (doomedGone && bridges[0]->timers.size() > othersAtDeath[0] + 2 &&
            bridges[2]->timers.size() > othersAtDeath[1] + 2)
            d.EndDialog(IDOK);
    };
    ASSERT_EQ(main.DoModal(), IDOK);

    EXPECT_EQ(doomed.timers.size(), 2u);  // none after its end
    EXPECT_EQ(doomed.m_hWnd, nullptr);
    EXPECT_FALSE(IsWindow(doomedEdit));
    // A message to a destroyed control is answered with 0, and destroying the dialog a second time
    // reports failure.
    EXPECT_EQ(SendMessageA(doomedEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), 0);
    EXPECT_FALSE(doomed.DestroyWindow());
    EXPECT_EQ(bridges[0]->ItemText(IDC_STATUS), "只有第一个");
    EXPECT_EQ(bridges[2]->ItemText(IDC_STATUS), "已停止");
    for (std::size_t i : {0u, 2u}) EXPECT_TRUE(bridges[i]->DestroyWindow());
    // The state of the ended dialogs goes on the loop's next turn.
    platform::ProcessLoopEvents(0);
}

// SendMessageA returns to the sender only after the loop's thread has handled the message, so the
// loop must keep turning until the sender is finished. Joining the thread inside a handler would
// leave both waiting for each other.
TEST(HeadlessThreads, AMessageSentFromAnotherThreadIsHandledOnTheLoopsThread) {
    CBridgeDlg dialog;
    std::atomic<bool> done{false};
    LRESULT answer = 0;
    std::string statusSeen;
    std::thread sender;
    dialog.onInit = [&](CBridgeDlg& d) {
        const HWND dialogHandle = d.m_hWnd;
        const HWND status = d.GetDlgItem(IDC_STATUS)->m_hWnd;
        // The two handles are captured by value because they are locals of onInit, which returns
        // while the thread may still be running. The rest are locals of the test and outlive the
        // thread through the join below.
        sender = std::thread([&, dialogHandle, status] {
            answer = SendMessageA(dialogHandle, WM_ASK, 41, 0);
            SendMessageA(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("来自另一线程"));
            SendMessageA(status, WM_FW_GETTEXTSTRING, 0, reinterpret_cast<LPARAM>(&statusSeen));
            // Set last, so the dialog cannot end before all three messages are answered.
            done = true;
        });
        d.SetTimer(kTick, 1);
    };
    dialog.onTimer = [&](CBridgeDlg& d, UINT_PTR) {
        if (done) d.EndDialog(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // After the join, `answer` and `statusSeen` can be read without a lock, although the other
    // thread took part in filling them.
    sender.join();
    EXPECT_EQ(answer, 42);
    // The test's own thread called DoModal, so it is the one that ran the loop.
    EXPECT_EQ(dialog.askedOn, std::this_thread::get_id());
    EXPECT_EQ(statusSeen, "来自另一线程");
}

}  // namespace
}  // namespace headlesstest
