// The look the programs give themselves: the classic "Windows" style unless the
// user chose one, group-box frames half a text height below their top edge with
// or without a caption, and Qt's own texts in Simplified Chinese.
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog_window.h"
#include "platform/ui/look.h"
#include "tests/ui/ui_test_support.h"

namespace {

using uitest::ControlWidget;
using uitest::DialogWidget;
using uitest::RunDialog;

// The name of the style under the application's (the proxy's base, if any).
QString BaseStyleName() {
    QStyle* style = QApplication::style();
    if (auto* proxy = qobject_cast<QProxyStyle*>(style)) style = proxy->baseStyle();
    return style->name().toLower();
}

TEST(ProgramLook, ClassicWindowsStyleUnlessTheUserChoseOne) {
    uitest::App();
    EXPECT_EQ(BaseStyleName(), "windows");
    // A style the user chose stays; the classic one comes back when he did not choose.
    QApplication::setStyle(QStringLiteral("Fusion"));
    platform::ApplyProgramLook(true);
    EXPECT_EQ(BaseStyleName(), "fusion");
    EXPECT_TRUE(QApplication::style()->styleHint(QStyle::SH_MessageBox_CenterButtons));
    platform::ApplyProgramLook(false);
    EXPECT_EQ(BaseStyleName(), "windows");
    EXPECT_TRUE(QApplication::style()->styleHint(QStyle::SH_MessageBox_CenterButtons));
}

TEST(ProgramLook, TheUsersChoiceOfStyleIsSeenInArgumentsAndEnvironment) {
    const char* const saved = std::getenv("QT_STYLE_OVERRIDE");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    struct Case {
        std::vector<const char*> arguments;
        const char* override;  // QT_STYLE_OVERRIDE, null: unset
        bool chosen;
    };
    const Case cases[] = {
        {{"Zavhost"}, nullptr, false},
        {{"Zavhost"}, "", false},
        {{"Zavhost"}, "Fusion", true},
        {{"Zavhost", "-style", "Fusion"}, nullptr, true},
        {{"Zavhost", "--style", "Fusion"}, nullptr, true},
        {{"Zavhost", "-style=Fusion"}, nullptr, true},
        {{"Zavhost", "--style=Fusion"}, nullptr, true},
        {{"Zavhost", "-stylesheet", "a.qss"}, nullptr, false},
        {{"Zavhost", "style"}, nullptr, false},
        {{"-style"}, nullptr, false},  // the program's own name is no argument
    };
    for (const Case& c : cases) {
        if (c.override)
            setenv("QT_STYLE_OVERRIDE", c.override, 1);
        else
            unsetenv("QT_STYLE_OVERRIDE");
        std::vector<char*> argv;
        for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
        argv.push_back(nullptr);
        EXPECT_EQ(platform::UserChoseStyle(static_cast<int>(c.arguments.size()), argv.data()), c.chosen)
            << c.arguments.back() << " override " << (c.override ? c.override : "(unset)");
    }
    if (previous)
        setenv("QT_STYLE_OVERRIDE", previous->c_str(), 1);
    else
        unsetenv("QT_STYLE_OVERRIDE");
}

// The first row at or below `top` in column `x` whose pixel is not the
// dialog's background: where a frame's top line is drawn; -1 when none.
int FirstLineFrom(const QImage& image, int x, int top, QColor background) {
    for (int y = std::max(0, top); y < image.height(); ++y)
        if (image.pixelColor(x, y) != background) return y;
    return -1;
}

TEST(ProgramLook, GroupBoxFramesLieHalfATextHeightBelowTheirTopWithOrWithoutCaption) {
    for (const UINT id : {uitest::IDD_CLIENT_LIKE, uitest::IDD_SERVER_LIKE}) {
        SCOPED_TRACE(id);
        CDialog dialog(id);
        RunDialog(dialog, [](CDialog& d) {
            QWidget* window = DialogWidget(d);
            const QImage image = window->grab().toImage();
            const QColor background = window->palette().color(QPalette::Window);
            int boxes = 0;
            for (const auto& control : d.Window()->controls()) {
                if (control->kind() != platform::ControlWnd::Kind::GroupBox) continue;
                ++boxes;
                QWidget* box = control->widget();
                const QRect r = box->geometry();
                SCOPED_TRACE(qobject_cast<QGroupBox*>(box) ? qobject_cast<QGroupBox*>(box)->title().toStdString() : "");
                const int half = QFontMetrics(box->font()).height() / 2;
                EXPECT_EQ(half, 6) << "half of the dialog font's 12-pixel text height";
                // Near the right end of the top edge: no caption, no control there.
                EXPECT_EQ(FirstLineFrom(image, r.right() - 4, r.top(), background), r.top() + half);
            }
            EXPECT_GE(boxes, 1);
        });
    }
}

// Opens an edit's context menu as a right click does and reads its entries.
std::vector<std::string> ContextMenuTexts(QWidget* edit) {
    std::vector<std::string> texts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !texts.empty()) return;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) texts.push_back(action->text().toStdString());
        menu->close();
    });
    poll.start(10);
    const QPoint at(4, 4);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
    QApplication::sendEvent(edit, &event);
    uitest::WaitFor([&] { return !texts.empty(); }, 10000);
    return texts;
}

TEST(ProgramLook, AnEditsContextMenuSpeaksChinese) {
    CDialog dialog(uitest::IDD_SERVER_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        auto* edit = qobject_cast<QLineEdit*>(ControlWidget(d, 1000));
        ASSERT_NE(edit, nullptr);
        edit->setText(QStringLiteral("5050"));
        const std::vector<std::string> expected = {"撤消(&U)\tCtrl+Z", "重做(&R)\tCtrl+Y", "剪切(&T)\tCtrl+X",
                                                   "复制(&C)\tCtrl+C", "粘贴(&P)\tCtrl+V", "删除",
                                                   "全选\tCtrl+A"};
        EXPECT_EQ(ContextMenuTexts(edit), expected);
    });
}

}  // namespace
