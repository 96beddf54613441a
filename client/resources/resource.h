// Resource numbers of Zavterm: the shell's shared ones, the main dialog's
// controls and the file-sending progress window.
#pragma once

#include "shell/shell_resource.h"

// Controls of IDD_MAIN.
constexpr int IDC_SERVER_ADDRESS = 1000;
constexpr int IDC_SERVER_PORT = 1001;
constexpr int IDC_SEND_TEXT = 1002;
constexpr int IDC_RECEIVE_TEXT = 1003;
constexpr int IDC_CONNECT = 1004;
constexpr int IDC_DISCONNECT = 1005;
constexpr int IDC_SEND = 1006;
constexpr int IDC_LINK_CONFIG = 1008;

// The progress window of a file being sent, and its controls.
constexpr UINT IDD_SEND_FILE = 110;
constexpr int IDC_SEND_FILE_NAME = 1100;      // "文件：<name>"
constexpr int IDC_SEND_FILE_PROGRESS = 1101;  // the progress bar (thousandths of the file)
constexpr int IDC_SEND_FILE_COUNT = 1102;     // "已发送 n / total 字节（p%）"
constexpr int IDC_SEND_FILE_RATE = 1103;      // "速度：..."

// Commands of the terminal's items in the system menu (system commands: below
// 0xF000, and each its own value in bits 4 to 15, which the window looks at).
constexpr unsigned IDM_LINE_END_NONE = 0x0110;   // "发送结尾" > "无"
constexpr unsigned IDM_LINE_END_CR = 0x0120;     // "发送结尾" > "CR"
constexpr unsigned IDM_LINE_END_LF = 0x0130;     // "发送结尾" > "LF"
constexpr unsigned IDM_LINE_END_CRLF = 0x0140;   // "发送结尾" > "CR+LF"
constexpr unsigned IDM_HEX_VIEW = 0x0150;        // "十六进制显示"
constexpr unsigned IDM_LOG_TO_FILE = 0x0160;     // "记录到文件(L)..."
constexpr unsigned IDM_CLEAR_RECEIVED = 0x0170;  // "清除接收数据"
constexpr unsigned IDM_HEX_SEND = 0x0180;        // "十六进制发送"
constexpr unsigned IDM_SEND_FILE = 0x0190;       // "发送文件(F)..."
constexpr unsigned IDM_TIMESTAMPS = 0x01A0;      // "时间戳"
constexpr unsigned IDM_KIND_ZAVLINK = 0x01B0;    // "连接方式" > "Zavlink"
constexpr unsigned IDM_KIND_RFC2217 = 0x01C0;    // "连接方式" > "RFC 2217"
constexpr unsigned IDM_KIND_RAW_TCP = 0x01D0;    // "连接方式" > "原始 TCP"
