// Message maps and the messages that reach a dialog: map order, the base
// class's map, default processing, private messages from other threads, timers.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/ui_test_support.h"

namespace {

using uitest::ControlWidget;
using uitest::RunDialog;

constexpr UINT WM_TEST_PRIVATE = WM_USER + 7;  // mapped in the derived class
constexpr UINT WM_TEST_BASE = WM_USER + 8;     // mapped in the base class only

// Its map is the second one searched for DerivedDlg, so entries here answer what the derived map
// leaves open.
class BaseDlg : public CDialog {
public:
    explicit BaseDlg(UINT id) : CDialog(id) {}
    // Handlers of both classes append to this one log, so a test can compare which handler ran and
    // in what order.
    std::vector<std::string> calls;

protected:
    afx_msg void OnBaseConnect() { calls.push_back("base 1004"); }
    afx_msg void OnBaseDisconnect() { calls.push_back("base 1005"); }
    // Returns the sum so that a test sees both parameters arrive: 40 and 2 give 42, 3 and 4 give
    // 7.
    afx_msg LRESULT OnBaseMessage(WPARAM w, LPARAM l) {
        calls.push_back("base message");
        return static_cast<LRESULT>(w + static_cast<WPARAM>(l));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseDlg, CDialog)
ON_BN_CLICKED(1004, OnBaseConnect)
ON_BN_CLICKED(1005, OnBaseDisconnect)
ON_MESSAGE(WM_TEST_BASE, OnBaseMessage)
END_MESSAGE_MAP()

class DerivedDlg : public BaseDlg {
public:
    explicit DerivedDlg(UINT id) : BaseDlg(id) {}
    // Gets one id per private message, so its size counts the calls as well as naming their
    // threads.
    std::vector<std::thread::id> privateThreads;
    std::vector<UINT_PTR> timers;
    std::vector<qint64> timerTimes;  // ms on `clock` when each WM_TIMER came
    QElapsedTimer clock;
    // Id of the timer that OnTimer kills on its first tick. The tests use ids 1 and 2, so 0 leaves
    // both running.
    UINT_PTR killOnFire = 0;

protected:
    afx_msg void OnFirstConnect() { calls.push_back("first 1004"); }
    afx_msg void OnSecondConnect() { calls.push_back("second 1004"); }
    afx_msg LRESULT OnPrivate(WPARAM w, LPARAM) {
        privateThreads.push_back(std::this_thread::get_id());
        return static_cast<LRESULT>(w * 2);
    }
    afx_msg void OnTimer(UINT_PTR id) {
        timers.push_back(id);
        // An elapsed time means nothing before clock is started, so ticks until then are recorded
        // as 0. The push keeps timerTimes in step with timers.
        timerTimes.push_back(clock.isValid() ? clock.elapsed() : 0);
        if (id == killOnFire) KillTimer(id);
        Default();
    }
    // Logs before calling Default, so a command that closes the dialog is still recorded.
    afx_msg void OnSysCommand(UINT id, LPARAM) {
        calls.push_back("syscommand " + std::to_string(id));
        Default();
    }
    DECLARE_MESSAGE_MAP()
};

// Control 1004 is listed twice on purpose, and the order of the two lines decides which handler
// runs. The second argument names the class whose map is searched next.
BEGIN_MESSAGE_MAP(DerivedDlg, BaseDlg)
ON_BN_CLICKED(1004, OnFirstConnect)
ON_BN_CLICKED(1004, DerivedDlg::OnSecondConnect)
ON_MESSAGE(WM_TEST_PRIVATE, OnPrivate)
ON_WM_TIMER()
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

TEST(MessageMap, FirstEntryWinsThenTheBaseMapThenDefault) {
    DerivedDlg dialog(uitest::IDD_CLIENT_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        auto& dlg = static_cast<DerivedDlg&>(d);
        qobject_cast<QPushButton*>(ControlWidget(d, 1004))->click();  // two entries here, one in the base
        qobject_cast<QPushButton*>(ControlWidget(d, 1005))->click();  // only the base maps it
        qobject_cast<QPushButton*>(ControlWidget(d, 1006))->click();  // nobody: default, nothing happens
        // Reaches OnBaseMessage through the base map and brings its return value back to the
        // sender.
        EXPECT_EQ(d.SendMessage(WM_TEST_BASE, 40, 2), 42);
        EXPECT_EQ(d.SendMessage(WM_USER + 99, 1, 1), 0);  // unmapped private message
        const std::vector<std::string> expected = {"first 1004", "base 1005", "base message"};
        EXPECT_EQ(dlg.calls, expected);
        // A disabled button does not click.
        d.GetDlgItem(1004)->EnableWindow(FALSE);
        // Goes through the bare handle, so the disabled state must be respected there too. The log
        // stays at the three calls made above.
        SendMessageA(::GetDlgItem(d.m_hWnd, 1004), BM_CLICK, 0, 0);
        EXPECT_EQ(dlg.calls.size(), 3u);
    });
}

TEST(MessageMap, MessagesSentFromAnotherThreadRunOnTheDialogsThreadAndReturn) {
    DerivedDlg dialog(uitest::IDD_SERVER_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        auto& dlg = static_cast<DerivedDlg&>(d);
        // The worker uses just this handle and leaves the dialog object to its own thread.
        const HWND target = d.m_hWnd;
        std::atomic<int> sum{0};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            for (int i = 1; i <= 200; ++i)
                sum += static_cast<int>(SendMessageA(target, WM_TEST_PRIVATE, static_cast<WPARAM>(i), 0));
            done = true;
        });
        // The worker's sends are handled on this thread, so it has to keep processing events here.
        // Joining at once would leave each thread waiting for the other.
        ASSERT_TRUE(uitest::WaitFor([&] { return done.load(); }, 30000));
        worker.join();
        // OnPrivate doubles its parameter, so the results add up to 2 * (1 + ... + 200) = 40200. A
        // lost or repeated message would change the sum.
        EXPECT_EQ(sum.load(), 2 * 200 * 201 / 2);
        ASSERT_EQ(dlg.privateThreads.size(), 200u);
        for (const auto& id : dlg.privateThreads) EXPECT_EQ(id, std::this_thread::get_id());
    });
}

// A private message the dialog has no entry for does nothing and returns 0,
// also sent from another thread; one with an entry (also in the base map)
// runs there and returns its handler's result.
TEST(MessageMap, UnmappedPrivateMessagesFromAnotherThreadDoNothing) {
    DerivedDlg dialog(uitest::IDD_SERVER_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        auto& dlg = static_cast<DerivedDlg&>(d);
        const HWND target = d.m_hWnd;
        // Neither expected result is -1, so that value means no answer has come yet.
        std::atomic<LRESULT> unmapped{-1};
        std::atomic<LRESULT> mapped{-1};
        std::thread worker([&] {
            unmapped = SendMessageA(target, WM_USER + 9, 1, 2);
            mapped = SendMessageA(target, WM_TEST_BASE, 3, 4);
        });
        // The worker stores mapped after unmapped, so waiting for the second one covers both.
        ASSERT_TRUE(uitest::WaitFor([&] { return mapped.load() != -1; }, 30000));
        worker.join();
        EXPECT_EQ(unmapped.load(), 0);
        EXPECT_EQ(mapped.load(), 7);
        EXPECT_EQ(dlg.calls, std::vector<std::string>{"base message"});
    });
}

TEST(MessageMap, TimersDeliverWmTimerUntilKilledAndASecondSetRestarts) {
    DerivedDlg dialog(uitest::IDD_SERVER_LIKE);
    // Timer 1 kills itself from inside its own handler, while timer 2 further down is left to run.
    dialog.killOnFire = 1;
    RunDialog(dialog, [](CDialog& d) {
        auto& dlg = static_cast<DerivedDlg&>(d);
        // Timer 1 is killed when it first fires: exactly one WM_TIMER.
        EXPECT_EQ(d.SetTimer(1, 30), 1u);
        ASSERT_TRUE(uitest::WaitFor([&] { return !dlg.timers.empty(); }));
        // The condition is never true, so this is a plain wait of 200 ms with events running. That
        // is more than six periods of 30 ms, time enough for an unwanted second tick.
        uitest::WaitFor([] { return false; }, 200);
        EXPECT_EQ(dlg.timers, std::vector<UINT_PTR>{1});
        EXPECT_FALSE(d.KillTimer(1));  // already gone

        // Timer 2, set again and again: each set starts the period again, so it
        // never fires sooner than one period after the latest set.
        dlg.timers.clear();
        // Cleared together with timers, since the two lists belong together tick by tick.
        dlg.timerTimes.clear();
        dlg.clock.start();
        qint64 lastSet = 0;
        std::vector<qint64> sets;
        // Sets the timer about every 20 ms for twice its period. A timer that kept its first
        // deadline would fire near 300 ms, just after some later set, and fail the check below.
        while (dlg.clock.elapsed() < 600) {
            sets.push_back(dlg.clock.elapsed());
            d.SetTimer(2, 300);
            uitest::WaitFor([] { return false; }, 20);
        }
        lastSet = sets.back();
        ASSERT_TRUE(uitest::WaitFor([&] { return !dlg.timers.empty(); }));
        EXPECT_EQ(dlg.timers[0], 2u);
        for (qint64 fired : dlg.timerTimes) {
            qint64 latestSetBefore = 0;
            // The sets are in rising order, so the last one not later than the tick is the latest.
            for (qint64 set : sets)
                if (set <= fired) latestSetBefore = set;
            // Allows 10 ms for coarse timers. With a last set at 580, a tick at 880 passes with
            // 300, while one at 860 fails with 280.
            EXPECT_GE(fired - latestSetBefore, 290) << "fired at " << fired << ", last set " << lastSet;
        }
        // Nothing in the handler killed timer 2, so it is still there to be killed, unlike timer 1
        // above.
        EXPECT_TRUE(d.KillTimer(2));
    });
}

TEST(MessageMap, SystemCommandsGoThroughTheMapAndDefaultDoesThem) {
    DerivedDlg dialog(uitest::IDD_SERVER_LIKE);
    const INT_PTR result = RunDialog(dialog, [](CDialog& d) {
        auto& dlg = static_cast<DerivedDlg&>(d);
        d.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        EXPECT_TRUE(uitest::WaitFor([&] { return d.IsIconic() != FALSE; }));
        d.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_TRUE(uitest::WaitFor([&] { return d.IsIconic() == FALSE; }));
        d.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);  // closes as cancel
        // The decimal values of SC_MINIMIZE (0xF020), SC_RESTORE (0xF120) and SC_CLOSE (0xF060),
        // in the order sent.
        const std::vector<std::string> expected = {"syscommand 61472", "syscommand 61728", "syscommand 61536"};
        EXPECT_EQ(dlg.calls, expected);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST(MessageMap, WindowOperationsOnControls) {
    CDialog dialog(uitest::IDD_CLIENT_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        CWnd* address = d.GetDlgItem(1000);
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(address->GetDlgCtrlID(), 1000);
        EXPECT_EQ(d.GetDlgItem(4711), nullptr);
        address->SetWindowText("127.0.0.1");
        CString text;
        address->GetWindowText(text);
        EXPECT_EQ(text, "127.0.0.1");
        EXPECT_EQ(address->GetWindowTextLength(), 9);
        char small[5];
        // Five bytes hold four characters and the terminating zero. The text is cut to fit, and
        // the returned length leaves the zero out.
        EXPECT_EQ(address->GetWindowText(small, sizeof small), 4);
        EXPECT_STREQ(small, "127.");
        // The dialog's own text is its caption.
        d.SetWindowText("新标题");
        d.GetWindowText(text);
        EXPECT_EQ(text, "新标题");
        // Counts characters, not bytes: these three take nine bytes in UTF-8.
        EXPECT_EQ(d.GetWindowTextLength(), 3);
        RECT client;
        d.GetClientRect(&client);
        EXPECT_EQ(client.right, uitest::DialogWidget(d)->width());
        EXPECT_EQ(client.bottom, uitest::DialogWidget(d)->height());
        // EnableWindow returns whether the window was disabled before the call, not whether the
        // call worked. That is why the first call gives FALSE and the one below gives TRUE.
        EXPECT_TRUE(address->EnableWindow(FALSE) == FALSE);  // was enabled
        EXPECT_FALSE(address->IsWindowEnabled());
        EXPECT_TRUE(::EnableWindow(address->m_hWnd, TRUE));  // was disabled
        EXPECT_TRUE(address->IsWindowEnabled());
    });
}

}  // namespace
