// Resources of Zavterm (language: Chinese, PRC): the shell's (about box,
// strings, application icon, version), the main dialog IDD_MAIN and the
// progress window of a file being sent IDD_SEND_FILE.
#include "client/resources/resource.h"
#include "platform/ui/afx.h"
#include "shell/shell_resources.h"

#include "zavterm_icons.inc"  // kPng_<name>: the PNG images of resources/icons

namespace {

platform::IconImage Png(const unsigned char* data, std::size_t size) { return {data, size}; }
// A macro because sizeof has to see the array itself; inside Png the data is a pointer, whose size
// says nothing about the image. PNG(main_16) passes kPng_main_16 and its length in bytes.
#define PNG(name) Png(kPng_##name, sizeof kPng_##name)

// The main dialog: settings and connection buttons on top, the send line in
// the middle, the receive box below.
platform::DialogTemplate MainTemplate() {
    // A label too long for its width is clipped, not wrapped onto a second line.
    constexpr DWORD label = WS_GROUP | SS_LEFTNOWORDWRAP;
    // ES_AUTOHSCROLL lets a field take more text than fits its width; without it, typing would end
    // at the right edge.
    constexpr DWORD field = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    // Positions and sizes are in dialog units, which scale with the font named here. By Win32
    // convention the order of the items is also the Tab order, so moving an entry changes how the
    // keyboard walks the dialog: the serial port field comes last, after the send button. The
    // frames keep a margin of 7: the receive frame ends at 7 + 407 = 414 of 421 across and at 93 +
    // 216 = 309 of 316 down, and a change of size has to move both.
    return platform::DialogTemplate{
        IDD_MAIN,
        "Zavlink-客户端",
        0,
        0,
        421,
        316,
        WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
        WS_EX_APPWINDOW,
        "宋体",
        9,
        {
            {"BUTTON", IDOK, "退出", 362, 34, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON},
            {"STATIC", IDC_STATIC, "服务器IP地址", 23, 20, 49, 8, label},
            {"EDIT", IDC_SERVER_ADDRESS, "", 13, 34, 79, 14, field},
            {"STATIC", IDC_STATIC, "服务器端口号", 97, 20, 49, 8, label},
            {"EDIT", IDC_SERVER_PORT, "", 103, 34, 40, 14, field},
            {"EDIT", IDC_SEND_TEXT, "", 11, 65, 345, 12, field | ES_WANTRETURN},
            {"EDIT", IDC_RECEIVE_TEXT, "", 16, 105, 389, 198,
             WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL},
            {"BUTTON", IDC_CONNECT, "连接", 251, 34, 50, 14, WS_TABSTOP},
            {"BUTTON", IDC_DISCONNECT, "断开", 307, 34, 50, 14, WS_TABSTOP},
            {"BUTTON", IDC_SEND, "发送数据", 360, 65, 50, 12, WS_TABSTOP},
            {"EDIT", IDC_LINK_CONFIG, "", 154, 34, 81, 14, field},
            {"STATIC", IDC_STATIC, "服务器串口", 171, 20, 40, 9, label},
            {"BUTTON", IDC_STATIC, "接收数据", 7, 93, 407, 216, BS_GROUPBOX},
            {"BUTTON", IDC_STATIC, "", 7, 57, 407, 25, BS_GROUPBOX},
            {"BUTTON", IDC_STATIC, "设置", 7, 7, 234, 49, BS_GROUPBOX},
            {"BUTTON", IDC_STATIC, "", 247, 7, 167, 49, BS_GROUPBOX},
        }};
}

// The progress window: the file's name, the bar, the count, the rate, "取消".
platform::DialogTemplate SendFileTemplate() {
    // SS_NOPREFIX shows an ampersand in a file name as it is; otherwise it would vanish and
    // underline the next character.
    constexpr DWORD line = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    // The rows and the button share the right edge 223 (7 + 216 and 173 + 50), which leaves 7 of
    // the 230 units. IDCANCEL is also the command that Win32 dialogs send for Esc, so that key and
    // the button arrive as one command.
    return platform::DialogTemplate{IDD_SEND_FILE,
                                    "发送文件",
                                    0,
                                    0,
                                    230,
                                    86,
                                    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                    0,
                                    "宋体",
                                    9,
                                    {
                                        {"STATIC", IDC_SEND_FILE_NAME, "", 7, 7, 216, 9, line},
                                        {PROGRESS_CLASS, IDC_SEND_FILE_PROGRESS, "", 7, 20, 216, 11, WS_BORDER},
                                        {"STATIC", IDC_SEND_FILE_COUNT, "", 7, 37, 216, 9, line},
                                        {"STATIC", IDC_SEND_FILE_RATE, "", 7, 50, 216, 9, line},
                                        {"BUTTON", IDCANCEL, "取消", 173, 65, 50, 14, WS_TABSTOP},
                                    }};
}

// Constructed during static initialisation, and nothing refers to it by name. The object file
// therefore has to be linked in directly: from a static library a linker would normally leave it
// out, and the dialogs and icons would never be registered.
const platform::ResourceRegistration kResources([] {
    RegisterShellResources("Zavterm", "串口网络桥终端",
                           {PNG(main_16), PNG(main_32), PNG(main_48), PNG(main_64), PNG(main_128)});
    platform::RegisterDialogTemplate(MainTemplate());
    platform::RegisterDialogTemplate(SendFileTemplate());
});

}  // namespace
