// Zavterm's main window as designed: 421 x 316 dialog units, "Zavlink-客户端".
#include "client/zavterm_app.h"
#include "tests/shell/program_expectations.h"

namespace shelltest {

// Gives the shell's tests the figures Zavterm's main window is held to, with ways to create the
// dialog and reach the application object. The focus list runs in the order Tab visits the
// controls and ends where it began, at button 1; number field 1001 is therefore two Tabs from the
// start, by way of 1000. The frames at y = 7 have to stay exactly two, because the look test picks
// frames by that height and compares the pair.
const ProgramExpectations& Program() {
    // Built on the first call and shared afterwards; the main dialog comes from the lambda, new
    // for each caller. The large frame leaves 7 units at the right and bottom (7+407 = 421-7,
    // 93+216 = 316-7), so a change of window size has to move it too.
    static const ProgramExpectations program{
        "Zavterm",
        ExpectedDialog{
            102,
            "Zavlink-客户端",
            421,
            316,
            WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
            WS_EX_APPWINDOW,
            {
                {Kind::DefaultButton, 1, "退出", 362, 34, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON},
                {Kind::Label, -1, "服务器IP地址", 23, 20, 49, 8, WS_GROUP | SS_LEFTNOWORDWRAP},
                {Kind::Edit, 1000, "", 13, 34, 79, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
                {Kind::Label, -1, "服务器端口号", 97, 20, 49, 8, WS_GROUP | SS_LEFTNOWORDWRAP},
                {Kind::Edit, 1001, "", 103, 34, 40, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
                {Kind::Edit, 1002, "", 11, 65, 345, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_WANTRETURN},
                {Kind::MultiLineEdit, 1003, "", 16, 105, 389, 198,
                 WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL},
                {Kind::PushButton, 1004, "连接", 251, 34, 50, 14, WS_TABSTOP},
                {Kind::PushButton, 1005, "断开", 307, 34, 50, 14, WS_TABSTOP},
                {Kind::PushButton, 1006, "发送数据", 360, 65, 50, 12, WS_TABSTOP},
                {Kind::Edit, 1008, "", 154, 34, 81, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
                {Kind::Label, -1, "服务器串口", 171, 20, 40, 9, WS_GROUP | SS_LEFTNOWORDWRAP},
                {Kind::GroupBox, -1, "接收数据", 7, 93, 407, 216, BS_GROUPBOX},
                {Kind::GroupBox, -1, "", 7, 57, 407, 25, BS_GROUPBOX},
                {Kind::GroupBox, -1, "设置", 7, 7, 234, 49, BS_GROUPBOX},
                {Kind::GroupBox, -1, "", 247, 7, 167, 49, BS_GROUPBOX},
            }},
        {{1000, "127.0.0.1"}, {1001, "5050"}, {1002, ""}, {1003, ""}, {1008, "COM1:115200,8,N,1"}},
        // "断开" starts disabled, so Tab passes it by.
        {1, 1000, 1001, 1002, 1003, 1004, 1006, 1008, 1},
        1001,
        {"", "连接方式", "发送结尾(&E)", "十六进制发送(&X)", "发送文件(&F)...", "十六进制显示(&H)", "时间戳(&T)",
         "记录到文件(&L)...", "清除接收数据(&D)"},
        [] { return std::unique_ptr<CDialog>(new CZavtermDlg); },
        []() -> CWinApp& { return theApp; },
    };
    return program;
}

}  // namespace shelltest
