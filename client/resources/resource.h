// Resource numbers of Zavterm: the shell's shared ones and the main dialog's controls.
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
