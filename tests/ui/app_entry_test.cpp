// The framework's entry with this test program's application object: no
// display, a start that runs the main dialog and ends with FALSE, the
// application's name and the message-box sink around the run.
#include <gtest/gtest.h>

#include <QProxyStyle>
#include <vector>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/ui/inspect.h"
#include "platform/ui/look.h"
#include "tests/ui/ui_test_support.h"

namespace {

class CTestApp : public CWinApp {
public:
    int starts = 0;
    bool showBox = false;
    INT_PTR dialogResult = 0;
    CWnd* mainDuringRun = nullptr;

    BOOL InitInstance() override {
        ++starts;
        if (showBox) {
            AfxMessageBox(uitest::IDS_TEST_PROMPT, MB_OK, static_cast<UINT>(-1));
            return FALSE;
        }
        AfxEnableControlContainer();
        Enable3dControls();
        CDialog dlg(uitest::IDD_SERVER_LIKE);
        m_pMainWnd = &dlg;
        platform::OnNextDialogShown([this](CDialog& shown) {
            mainDuringRun = AfxGetThread()->GetMainWnd();
            shown.EndDialog(IDOK);
        });
        dialogResult = dlg.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CTestApp theApp;

// Sets or clears environment variables for one test and puts them back after.
class Environment {
public:
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

char kProgram[] = "/usr/local/bin/ui_app_tests";
char* kArgv[] = {kProgram, nullptr};

TEST(AppEntry, WithoutADisplayItSaysSoAndEndsWithoutStarting) {
    Environment env;
    env.Set("DISPLAY", nullptr);
    env.Set("WAYLAND_DISPLAY", nullptr);
    env.Set("QT_QPA_PLATFORM", nullptr);
    theApp.starts = 0;
    testing::internal::CaptureStderr();
    const int code = AfxWinMain(1, kArgv);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(code, 0);
    EXPECT_EQ(theApp.starts, 0);
    EXPECT_NE(err.find("Zavtest needs a graphical display"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(AppEntry, RunsInitInstanceWithItsMainDialogAndEndsWithZero) {
    uitest::App();
    Environment env;
    env.Set("QT_QPA_PLATFORM", "offscreen");
    theApp.starts = 0;
    EXPECT_EQ(AfxGetApp(), &theApp);
    EXPECT_EQ(AfxGetThread(), &theApp);
    EXPECT_EQ(AfxWinMain(1, kArgv), 0);
    EXPECT_EQ(theApp.starts, 1);
    EXPECT_EQ(theApp.dialogResult, IDOK);
    EXPECT_NE(theApp.mainDuringRun, nullptr);
    // The application's name is the program's: the caption of every box.
    ASSERT_NE(theApp.m_pszAppName, nullptr);
    EXPECT_STREQ(theApp.m_pszAppName, "Zavtest");
    EXPECT_STREQ(AfxGetAppName(), "Zavtest");
    // The entry put the sink it found back: boxes after it are recorded here.
    uitest::RecordingSink boxes;
    AfxMessageBox("after");
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// The name of the style under the application's (the proxy's base, if any), in lower case.
std::string BaseStyleName() {
    QStyle* style = QApplication::style();
    if (auto* proxy = qobject_cast<QProxyStyle*>(style)) style = proxy->baseStyle();
    return style->name().toLower().toStdString();
}

TEST(AppEntry, GivesTheClassicLookAndDialogFontUnlessTheUserChoseAStyle) {
    uitest::App();
    Environment env;
    env.Set("QT_QPA_PLATFORM", "offscreen");
    env.Set("QT_STYLE_OVERRIDE", nullptr);
    struct Case {
        std::vector<const char*> arguments;
        const char* style;  // what the entry leaves
    };
    const Case cases[] = {{{kProgram}, "windows"}, {{kProgram, "-style", "fusion"}, "fusion"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        // The desktop's style, as Qt picked it before the entry runs.
        QApplication::setStyle(QStringLiteral("Fusion"));
        std::vector<char*> argv;
        for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
        argv.push_back(nullptr);
        EXPECT_EQ(AfxWinMain(static_cast<int>(c.arguments.size()), argv.data()), 0);
        EXPECT_EQ(BaseStyleName(), c.style);
        EXPECT_EQ(QApplication::font().family(), QStringLiteral("AR PL UMing CN"));
        EXPECT_EQ(QApplication::font().pixelSize(), 12);
    }
    platform::ApplyProgramLook(false);
}

TEST(AppEntry, ABoxDuringStartUpCarriesTheStringAndTheName) {
    uitest::App();
    Environment env;
    env.Set("QT_QPA_PLATFORM", "offscreen");
    uitest::RecordingSink boxes;
    platform::KeepMessageBoxSinkAtEntry(true);
    theApp.showBox = true;
    const int code = AfxWinMain(1, kArgv);
    theApp.showBox = false;
    platform::KeepMessageBoxSinkAtEntry(false);
    EXPECT_EQ(code, 0);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Windows 通信端口初始化失败。");
    EXPECT_EQ(shown[0].caption, "Zavtest");
    EXPECT_EQ(shown[0].type, MB_OK);
}

TEST(AppEntry, IconsLoadFromTheResourcesAndAreShared) {
    const HICON icon = theApp.LoadIcon(uitest::IDI_TEST_MAIN);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(theApp.LoadIcon(uitest::IDI_TEST_MAIN), icon);
    EXPECT_NE(theApp.LoadIcon(uitest::IDI_TEST_LAMP), icon);
    EXPECT_EQ(theApp.LoadIcon(999), nullptr);
}

}  // namespace
