/*
 * Gives the dialog tests one shared QApplication, a set of registered resources and a way to drive
 * a modal dialog from inside its own loop. The resources are registered by a googletest
 * environment before the first test runs, and the template lookups rely on that. RunDialog creates
 * the application, starts a time limit, leaves a callback for the next dialog shown and then
 * blocks in DoModal, so the test body runs nested within that call. The widget helpers go from
 * window handle to widget, so they need a dialog whose window exists.
 */
#include "tests/ui/ui_test_support.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <QTimer>

#include "platform/core/event_pump.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/inspect.h"
#include "platform/ui/look.h"

namespace uitest {
namespace {

using platform::DialogTemplate;

// Both labels and frames share IDC_STATIC, so that id does not single out one control. Of the two
// icon statics, 1012 names its image here and 1013 starts without one.
DialogTemplate MakeServerLike() {
    return DialogTemplate{
        IDD_SERVER_LIKE,
        "测试-服务器端",
        0,
        0,
        257,
        103,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
        WS_EX_APPWINDOW,
        "宋体",
        9,
        {
            {"BUTTON", IDOK, "退出", 188, 68, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON},
            {"STATIC", IDC_STATIC, "服务端口号", 20, 21, 41, 10, SS_LEFT},
            {"EDIT", 1000, "", 69, 18, 40, 14, WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL},
            {"BUTTON", 1001, "启动网络服务", 117, 18, 54, 14, WS_TABSTOP},
            {"BUTTON", 1003, "停止网络服务", 180, 18, 58, 14, WS_TABSTOP | WS_DISABLED},
            {"EDIT", 1009, "", 76, 37, 72, 12, WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL},
            {"STATIC", 1012, "", 51, 32, 20, 20, SS_ICON | SS_NOTIFY, 0, IDI_TEST_LAMP},
            {"STATIC", 1013, "", 96, 49, 20, 20, SS_ICON},
            {"EDIT", 1020, "", 10, 55, 80, 30, WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN},
            {"BUTTON", IDC_STATIC, "", 7, 7, 243, 89, BS_GROUPBOX | BS_FLAT},
        }};
}

// A square PNG of one colour, kept for the life of the program as icons require.
platform::IconImage Png(int size, QColor color) {
    // The returned IconImage only points into the PNG bytes, so they must outlive every call.
    static std::vector<std::unique_ptr<QByteArray>> keep;
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    auto bytes = std::make_unique<QByteArray>();
    QBuffer buffer(bytes.get());
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Moving the unique_ptr leaves the QByteArray where it is, so the buffer's pointer to it stays
    // valid. Afterwards `bytes` is null, which is why the result is read from keep.back().
    keep.push_back(std::move(bytes));
    return {reinterpret_cast<const unsigned char*>(keep.back()->constData()),
            static_cast<std::size_t>(keep.back()->size())};
}

// The test resources, registered once every static registration has run: the
// program name, icon and string table replace those of Zavterm's resources
// (linked for its main dialog), whichever of the two the linker put first.
class TestResources : public ::testing::Environment {
public:
    void SetUp() override {
        platform::SetProgramName("Zavtest");
        platform::RegisterDialogTemplate(MakeServerLike());
        platform::RegisterIcon(IDI_TEST_MAIN, {Png(16, Qt::blue), Png(32, Qt::blue), Png(48, Qt::blue)});
        platform::RegisterIcon(IDI_TEST_LAMP, {Png(32, Qt::red)});
        platform::SetStringTable({{IDS_TEST_PROMPT, "Windows 通信端口初始化失败。"}});
    }
};

// The variable exists so that the call happens during static initialisation, before the tests
// start. Googletest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const kTestResources = ::testing::AddGlobalTestEnvironment(new TestResources);

}  // namespace

const DialogTemplate& ClientLikeTemplate() { return *platform::FindDialogTemplate(IDD_CLIENT_LIKE); }
const DialogTemplate& ServerLikeTemplate() { return *platform::FindDialogTemplate(IDD_SERVER_LIKE); }

QApplication& App() {
    // QApplication keeps references to argc and argv, so they have to live as long as it does.
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* created = new QApplication(argc, argv);
        // Otherwise closing one test's last window would make Qt quit the application that later
        // tests share.
        QApplication::setQuitOnLastWindowClosed(false);
        // The look the programs give themselves at start-up.
        platform::ApplyProgramLook(false);
        return created;
    }();
    return *app;
}

QWidget* ControlWidget(CDialog& dialog, int id) { return platform::WidgetOf(::GetDlgItem(dialog.m_hWnd, id)); }

QWidget* DialogWidget(CDialog& dialog) { return platform::WidgetOf(dialog.m_hWnd); }

// A result of -2 means the time limit struck and -3 that the body left the dialog open.
INT_PTR RunDialog(CDialog& dialog, const std::function<void(CDialog&)>& body, int limitMs) {
    App();
    bool finished = false;
    // A watchdog: however the body fails, the dialog ends.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        ADD_FAILURE() << "dialog still running after " << limitMs << " ms";
        dialog.EndDialog(-2);
    });
    watchdog.start(limitMs);
    // Must be set before DoModal, which blocks. The wait for activation counts against limitMs.
    platform::OnNextDialogShown([&](CDialog& shown) {
        // Let the window system activate the window first (not required: the focus works before).
        WaitFor([&] { return DialogWidget(shown) && DialogWidget(shown)->isActiveWindow(); }, 5000);
        body(shown);
        finished = true;
        // A dialog the body has already ended keeps its own result.
        if (IsWindow(shown.m_hWnd) && DialogWidget(shown) && DialogWidget(shown)->isVisible()) shown.EndDialog(-3);
    });
    const INT_PTR result = dialog.DoModal();
    EXPECT_TRUE(finished) << "the dialog ended before the test body finished";
    return result;
}

void PressKey(CDialog& dialog, int key, Qt::KeyboardModifiers modifiers) {
    QWidget* window = DialogWidget(dialog);
    // Asks the dialog's own window for its focus widget, which works even while that window is not
    // active.
    QWidget* target = window ? window->focusWidget() : nullptr;
    if (!target) target = window;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return platform::ProcessEventsUntil(condition, timeoutMs);
}

}  // namespace uitest
