// Zavhost's main window as designed: 257 x 103 dialog units, "Zavlink-服务器端".
#include "server/zavhost_app.h"
#include "tests/shell/program_expectations.h"

namespace shelltest {

// Gives the shell's tests the figures Zavhost's main window is held to, with ways to create the
// dialog and reach the application object. Sizes are in dialog units: at 6 x 12 base units,
// control 1009's 72 x 12 becomes 72*6/4 = 108 by 12*12/8 = 18 pixels. The group box keeps a margin
// of 7 on each side (7+243 = 257-7, 7+89 = 103-7), so resizing the window means changing both.
const ProgramExpectations& Program() {
    // Built on the first call and shared afterwards. The dialog itself is created only when the
    // lambda runs, a new one per call and owned by the caller.
    static const ProgramExpectations program{
        "Zavhost",
        ExpectedDialog{
            102,
            "Zavlink-服务器端",
            257,
            103,
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
            WS_EX_APPWINDOW,
            {
                {Kind::DefaultButton, 1, "退出", 188, 68, 50, 14, WS_TABSTOP},
                {Kind::Label, -1, "服务端口号", 20, 21, 41, 10, 0},
                {Kind::Edit, 1000, "", 69, 18, 40, 14, WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL},
                {Kind::PushButton, 1001, "启动网络服务", 117, 18, 54, 14, WS_TABSTOP},
                {Kind::Label, -1, "串口->本机->客户机", 19, 57, 73, 8, 0},
                {Kind::PushButton, 1003, "停止网络服务", 180, 18, 58, 14, WS_TABSTOP},
                {Kind::PushButton, 1006, "关闭串口", 188, 36, 50, 14, WS_TABSTOP},
                {Kind::Label, -1, "客户机->本机->串口", 19, 75, 73, 8, 0},
                {Kind::Edit, 1009, "", 76, 37, 72, 12, WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL},
                {Kind::Icon, 1012, "", 51, 32, 20, 20, SS_ICON | SS_NOTIFY},
                {Kind::Label, -1, "串口状态", 19, 39, 32, 10, 0},
                {Kind::Icon, 1013, "", 96, 49, 20, 20, SS_ICON},
                {Kind::Icon, 1015, "", 96, 68, 20, 20, SS_ICON},
                {Kind::GroupBox, -1, "", 7, 7, 243, 89, BS_GROUPBOX | BS_FLAT},
            }},
        {{1000, "5050"}, {1009, ""}},
        // "停止网络服务" and "关闭串口" start disabled, so Tab passes them by.
        {1, 1000, 1001, 1009, 1},
        1000,
        {},  // Zavhost adds nothing of its own to the system menu
        [] { return std::unique_ptr<CDialog>(new CZavhostDlg); },
        []() -> CWinApp& { return theApp; },
    };
    return program;
}

}  // namespace shelltest
