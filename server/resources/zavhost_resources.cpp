// Resources of Zavhost (language: Chinese, PRC): the shell's (about box,
// strings, application icon, version), the main dialog IDD_MAIN and the lamps.
#include "platform/ui/afx.h"
#include "server/resources/resource.h"
#include "shell/shell_resources.h"

#include "zavhost_icons.inc"  // kPng_<name>: the PNG images of resources/icons

namespace {

// The length travels with the pointer because PNG data holds zero bytes, so its end cannot be
// found by scanning.
platform::IconImage Png(const unsigned char* data, std::size_t size) { return {data, size}; }
// Has to be a macro: it pastes the name and takes sizeof of the array itself, where a function's
// pointer parameter would give the size of a pointer. PNG(main_16) becomes Png(kPng_main_16,
// sizeof kPng_main_16).
#define PNG(name) Png(kPng_##name, sizeof kPng_##name)

// The main dialog: the port number row, the port state row, the two traffic
// directions, all in one flat frame.
platform::DialogTemplate MainTemplate() {
    constexpr DWORD label = SS_LEFT;
    // Positions are tied to the 257 by 103 size: the frame starts at 7,7 and ends at 7+243=250 and
    // 7+89=96, which leaves a margin of 7 on every side. Captions share IDC_STATIC, since no code
    // looks them up; a control that the dialog reads, enables or repaints needs a number of its
    // own.
    return platform::DialogTemplate{
        IDD_MAIN,
        "Zavlink-服务器端",
        0,
        0,
        257,
        103,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
        WS_EX_APPWINDOW,
        "宋体",
        9,
        {
            {"BUTTON", IDOK, "退出", 188, 68, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
            {"STATIC", IDC_STATIC, "服务端口号", 20, 21, 41, 10, label},
            {"EDIT", IDC_LISTEN_PORT, "", 69, 18, 40, 14, WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL},
            {"BUTTON", IDC_START_SERVICE, "启动网络服务", 117, 18, 54, 14, WS_TABSTOP},
            {"STATIC", IDC_STATIC, "串口->本机->客户机", 19, 57, 73, 8, label},
            {"BUTTON", IDC_STOP_SERVICE, "停止网络服务", 180, 18, 58, 14, WS_TABSTOP},
            {"BUTTON", IDC_CLOSE_PORT, "关闭串口", 188, 36, 50, 14, WS_TABSTOP},
            {"STATIC", IDC_STATIC, "客户机->本机->串口", 19, 75, 73, 8, label},
            {"EDIT", IDC_PORT_STATUS, "", 76, 37, 72, 12, WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL},
            {"STATIC", IDC_PORT_STATE_ICON, "", 51, 32, 20, 20, SS_ICON | SS_NOTIFY},
            {"STATIC", IDC_STATIC, "串口状态", 19, 39, 32, 10, label},
            {"STATIC", IDC_SERIAL_TO_NET_ICON, "", 96, 49, 20, 20, SS_ICON},
            {"STATIC", IDC_NET_TO_SERIAL_ICON, "", 96, 68, 20, 20, SS_ICON},
            {"BUTTON", IDC_STATIC, "", 7, 7, 243, 89, BS_GROUPBOX | BS_FLAT},
        }};
}

// Constructing this object hands the lambda to the platform layer. Its internal linkage means no
// other source file can refer to it, so a linker taking this from a static library could leave it
// out, and the dialog and icons with it.
const platform::ResourceRegistration kResources([] {
    RegisterShellResources("Zavhost", "串口网络桥服务器",
                           {PNG(main_16), PNG(main_32), PNG(main_48), PNG(main_64), PNG(main_128)});
    // Registered under IDD_MAIN, the number CZavhostDlg passes to its base class.
    platform::RegisterDialogTemplate(MainTemplate());
    platform::RegisterIcon(IDI_PORT_OPEN, {PNG(port_open_32), PNG(port_open_16)});
    platform::RegisterIcon(IDI_PORT_CLOSED, {PNG(port_closed_32), PNG(port_closed_16)});
    // Each direction has an idle and an active picture under separate numbers; the dialog loads
    // both and swaps them on traffic.
    platform::RegisterIcon(IDI_SERIAL_TO_NET_IDLE, {PNG(serial_to_net_idle_32)});
    platform::RegisterIcon(IDI_SERIAL_TO_NET_ACTIVE, {PNG(serial_to_net_active_32)});
    platform::RegisterIcon(IDI_NET_TO_SERIAL_IDLE, {PNG(net_to_serial_idle_32)});
    platform::RegisterIcon(IDI_NET_TO_SERIAL_ACTIVE, {PNG(net_to_serial_active_32)});
});

}  // namespace
