// Inside the dialog framework without a display: HICON handles for the
// registered icon groups, never decoded (nothing is drawn).
//
// An HICON names one icon group and lives as long as the program; the same
// number gives the same handle.
#pragma once

#include "platform/core/win_types.h"

namespace platform {

// The icon of group `id`; null when it is not registered or none of its
// images is a PNG image (its signature is all that is read).
HICON LoadIconGroup(UINT id);

}  // namespace platform
