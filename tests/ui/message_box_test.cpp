// AfxMessageBox through the message-box sink, and the real box the program
// entry installs: caption, icon and Chinese buttons, each answering its code.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "platform/core/thread_queue.h"
#include "tests/ui/ui_test_support.h"

namespace {

TEST(AfxMessageBoxTest, GoesThroughTheSinkWithTheApplicationsNameAsCaption) {
    uitest::App();
    // An OK-only box answers IDOK, so getting IDCANCEL back shows that the result came from the
    // sink.
    uitest::RecordingSink boxes(IDCANCEL);
    EXPECT_EQ(AfxMessageBox("创建监听Socket失败", MB_OK | MB_ICONINFORMATION), IDCANCEL);
    // This overload takes a string number, and the expected table below holds the text it resolves
    // to.
    EXPECT_EQ(AfxMessageBox(uitest::IDS_TEST_PROMPT, MB_OK, static_cast<UINT>(-1)), IDCANCEL);
    AfxMessageBox(4711u);  // a number the string table lacks: an empty text
    AfxMessageBox("串口已关闭", MB_OK | MB_ICONERROR);
    const auto shown = boxes.Boxes();
    // Must stop here on a wrong count, because the loop indexes expected by the size of shown and
    // a fifth box would read past the array.
    ASSERT_EQ(shown.size(), 4u);
    const struct {
        const char* text;
        UINT type;
    } expected[] = {
        {"创建监听Socket失败", MB_OK | MB_ICONINFORMATION},
        {"Windows 通信端口初始化失败。", MB_OK},
        {"", MB_OK},
        {"串口已关闭", MB_OK | MB_ICONERROR},
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].text, expected[i].text);
        EXPECT_EQ(shown[i].type, expected[i].type);
        EXPECT_EQ(shown[i].caption, "Zavtest");
    }
}

struct RealBoxCase {
    const char* name;
    UINT type;
    std::vector<const char*> buttons;  // in order
    const char* press;                 // the label to press; null: Esc
    int expected;
    QMessageBox::Icon icon;
};

// The parameter carries both the box type and the way to answer it, so one body covers pressing a
// button and pressing Esc.
class RealBoxTest : public ::testing::TestWithParam<RealBoxCase> {};

TEST_P(RealBoxTest, ShowsTheChineseButtonsAndReturnsThePressedOne) {
    const RealBoxCase& c = GetParam();
    uitest::App();
    // Replaces whatever sink was set with the one that opens a real box. The old one is kept so
    // that later tests get it back.
    const platform::MessageBoxSink previous = platform::InstallDialogMessageBoxSink();
    std::vector<std::string> seen;
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool found = false;
    int buttonsMiddle = 0, boxMiddle = 0;
    // Looks for the open box from the event loop, then answers it.
    QTimer poll;
    // AfxMessageBox blocks further down, so this lambda runs inside the box's own modal loop and
    // hands its findings out through the captured locals.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer goes on ticking every 20 ms, and found keeps a later tick from collecting the
        // buttons twice or answering again.
        if (!box || found) return;
        found = true;
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        QAbstractButton* target = nullptr;
        // Start values at the opposite edges let the first button set both. One button from 100 to
        // 180 in a box 280 wide gives a middle of 140 on both sides.
        int left = box->width(), right = 0;
        for (QAbstractButton* button : box->buttons()) {
            const QRect at(button->mapTo(box, QPoint(0, 0)), button->size());
            left = std::min(left, at.left());
            // QRect::right() is the last pixel inside, so a button at 100 with width 80 gives 179
            // and needs the 1 to reach its edge at 180.
            right = std::max(right, at.right() + 1);
            seen.push_back(button->text().toStdString());
            if (c.press && button->text() == QString::fromUtf8(c.press)) target = button;
        }
        // The row of buttons stands in the middle of the box, as on the original platform.
        buttonsMiddle = (left + right) / 2;
        boxMiddle = box->width() / 2;
        if (target)
            target->click();
        else if (c.press)
            box->reject();  // not there: end it anyway
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
    poll.start(20);
    // Bounds the blocking call: a box still open after 30 seconds is rejected, so the test ends
    // instead of hanging.
    QTimer::singleShot(30000, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
    });
    const int result = AfxMessageBox("串口已关闭", c.type);
    // Put back before the assertion below, which leaves the function when it fails.
    platform::SetMessageBoxSink(previous);
    ASSERT_TRUE(found);
    EXPECT_EQ(caption, "Zavtest");
    EXPECT_EQ(text, QString::fromUtf8("串口已关闭"));
    EXPECT_EQ(icon, c.icon);
    // Qt may lay the buttons out in its own order; the set must be the original one.
    std::vector<std::string> expectedButtons(c.buttons.begin(), c.buttons.end());
    std::sort(seen.begin(), seen.end());
    std::sort(expectedButtons.begin(), expectedButtons.end());
    EXPECT_EQ(seen, expectedButtons);
    EXPECT_NEAR(buttonsMiddle, boxMiddle, 2);
    EXPECT_EQ(result, c.expected);
}

// Esc on a box with just an OK button gives IDOK, not IDCANCEL, which is what the case with the
// null label checks.
INSTANTIATE_TEST_SUITE_P(
    Types, RealBoxTest,
    ::testing::Values(
        RealBoxCase{"Ok", MB_OK, {"确定"}, "确定", IDOK, QMessageBox::NoIcon},
        RealBoxCase{"OkInformation", MB_OK | MB_ICONINFORMATION, {"确定"}, "确定", IDOK, QMessageBox::Information},
        RealBoxCase{"OkEscape", MB_OK | MB_ICONEXCLAMATION, {"确定"}, nullptr, IDOK, QMessageBox::Warning},
        RealBoxCase{"OkError", MB_OK | MB_ICONERROR, {"确定"}, "确定", IDOK, QMessageBox::Critical}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AfxMessageBoxTest, FromAWorkerThreadReturnsAtOnceAndIsShownOnTheUiThread) {
    uitest::App();
    platform::MarkUiThread();
    int result = 0;
    std::thread::id shownOn;
    // Answers IDCANCEL while the worker must see IDOK, so the two results cannot be confused: the
    // worker did not get the sink's answer.
    const platform::MessageBoxSink previous = platform::SetMessageBoxSink([&](const platform::MessageBoxRequest&) {
        shownOn = std::this_thread::get_id();
        return IDCANCEL;
    });
    std::thread worker([&] { result = AfxMessageBox("来自工作线程"); });
    // Joins before this thread handles any events. If the call waited for the box to be answered
    // here, the join would never return.
    worker.join();
    EXPECT_EQ(result, IDOK);
    // A default thread id belongs to no running thread, so it serves as the mark for "not shown
    // yet".
    ASSERT_TRUE(uitest::WaitFor([&] { return shownOn != std::thread::id(); }));
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    platform::SetMessageBoxSink(previous);
}

}  // namespace
