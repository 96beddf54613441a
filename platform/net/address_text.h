// Whether a text is an address that CAsyncSocket::Create can bind to: a
// dotted IPv4 address or an IPv6 literal (brackets allowed), numbers only,
// no host names. Whether this machine has that address is for the bind to say.
#pragma once

#include "platform/core/win_types.h"

BOOL IsNumericAddress(LPCTSTR text);
