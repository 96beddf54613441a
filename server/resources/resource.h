// Resource numbers of Zavhost: the shell's shared ones, the main dialog's
// controls and the lamp icons.
#pragma once

#include "shell/shell_resource.h"

// Controls of IDD_MAIN.
constexpr int IDC_LISTEN_PORT = 1000;
constexpr int IDC_START_SERVICE = 1001;
constexpr int IDC_STOP_SERVICE = 1003;
constexpr int IDC_CLOSE_PORT = 1006;
constexpr int IDC_PORT_STATUS = 1009;
constexpr int IDC_PORT_STATE_ICON = 1012;
constexpr int IDC_SERIAL_TO_NET_ICON = 1013;
constexpr int IDC_NET_TO_SERIAL_ICON = 1015;

// Lamp icons.
constexpr UINT IDI_PORT_OPEN = 130;
constexpr UINT IDI_PORT_CLOSED = 131;
constexpr UINT IDI_SERIAL_TO_NET_IDLE = 145;
constexpr UINT IDI_SERIAL_TO_NET_ACTIVE = 146;
constexpr UINT IDI_NET_TO_SERIAL_IDLE = 147;
constexpr UINT IDI_NET_TO_SERIAL_ACTIVE = 148;
