// Message boxes without a display are lines on standard error; a box owned by
// a window whose caption is not the program's name names that caption, so
// that among several bridges each line says which one it is about.
#include <gtest/gtest.h>

#include "platform/ui/console_message_box.h"
#include "tests/ui_headless/headless_test_support.h"

namespace headlesstest {
namespace {

// The sink a program without a display has, for as long as the object lives.
class ConsoleSink {
public:
    ConsoleSink() : m_previous(platform::SetMessageBoxSink(&platform::ShowConsoleMessageBox)) {}
    ~ConsoleSink() { platform::SetMessageBoxSink(m_previous); }
    ConsoleSink(const ConsoleSink&) = delete;
    ConsoleSink& operator=(const ConsoleSink&) = delete;

private:
    platform::MessageBoxSink m_previous;
};

TEST(ConsoleMessageBoxOwner, TheOwnersCaptionComesFirstWhenItIsNotTheProgramsName) {
    const long long at = 0;
    const std::string stamp = platform::ConsoleMessageBoxLine({nullptr, "", "", MB_OK}, "Zavhost", at);
    const struct {
        const char* owner;
        const char* caption;
        const char* rest;  // the line after the time and "Zavhost: "
    } cases[] = {
        {"", "Zavhost", "串口配置格式错误"},
        {"Zavhost", "Zavhost", "串口配置格式错误"},
        {"网桥 5050", "Zavhost", "网桥 5050: 串口配置格式错误"},
        {"网桥 5050", "Application Error", "网桥 5050: Application Error: 串口配置格式错误"},
        {"网桥 5050", "网桥 5050", "网桥 5050: 串口配置格式错误"},
        {"网桥\n5050 ", "Zavhost", "网桥 5050: 串口配置格式错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        EXPECT_EQ(
            platform::ConsoleMessageBoxLine({nullptr, "串口配置格式错误", c.caption, MB_OK}, "Zavhost", at, c.owner),
            stamp + c.rest);
    }
}

// The sink asks the owner window itself for its caption.
TEST(ConsoleMessageBoxOwner, EachBridgesBoxNamesItsOwnWindow) {
    CBridgeDlg first;
    CBridgeDlg second;
    ASSERT_TRUE(first.Create(IDD_BRIDGE));
    ASSERT_TRUE(second.Create(IDD_BRIDGE));
    first.SetWindowText("网桥 5050");
    second.SetWindowText(kProgramName);
    std::vector<std::string> lines;
    {
        ConsoleSink sink;
        CapturedErrors errors;
        MessageBoxA(first.m_hWnd, "没有发现此串口或被占用", kProgramName, MB_OK);
        MessageBoxA(second.m_hWnd, "没有发现此串口或被占用", kProgramName, MB_OK);
        MessageBoxA(nullptr, "没有发现此串口或被占用", kProgramName, MB_OK);
        lines = errors.Lines();
    }
    first.DestroyWindow();
    second.DestroyWindow();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].ends_with(" TestHost: 网桥 5050: 没有发现此串口或被占用")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" TestHost: 没有发现此串口或被占用")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(" TestHost: 没有发现此串口或被占用")) << lines[2];
}

// A refused field of the main window, as a program without a display reports it.
TEST(ConsoleMessageBoxOwner, ARefusedFieldIsOneLineNamingTheMainWindow) {
    CWinApp app(kProgramName);
    CBridgeDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_BRIDGE));
    app.m_pMainWnd = &dialog;
    dialog.SetWindowText("网桥 6000");
    dialog.SetDlgItemText(IDC_PORT, "六千");
    std::vector<std::string> lines;
    {
        ConsoleSink sink;
        CapturedErrors errors;
        EXPECT_FALSE(dialog.UpdateData(TRUE));
        lines = errors.Lines();
    }
    app.m_pMainWnd = nullptr;
    dialog.DestroyWindow();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(" TestHost: 网桥 6000: 请输入一个正整数。")) << lines[0];
}

}  // namespace
}  // namespace headlesstest
