// The calling thread's last error code, as the platform's functions leave it.
#pragma once

#include "platform/core/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD code);
