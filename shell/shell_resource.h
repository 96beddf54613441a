// Resource numbers that both programs share: the about box, the application
// icon, the two strings of the string table, and the about entry's command.
#pragma once

#include "platform/core/win_types.h"

constexpr UINT IDD_ABOUT = 100;                // about box template
constexpr UINT IDS_ABOUT_MENU = 101;           // "关于 <program>(&A)..."
constexpr UINT IDD_MAIN = 102;                 // main dialog template
constexpr UINT IDS_SOCKETS_INIT_FAILED = 103;  // "Windows 通信端口初始化失败。"
constexpr UINT IDI_MAIN = 128;                 // application icon group

// System command of the about entry in the system menu (a command number, not a resource).
constexpr UINT IDM_ABOUT = 0x0010;
