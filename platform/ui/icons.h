// Icons inside the framework: HICON handles for the registered icon groups.
//
// An HICON names one loaded group and lives as long as the program (icons are
// shared and never freed). Only the user-interface thread loads them.
#pragma once

#include <QIcon>
#include <QPixmap>

#include "platform/ui/icon_source.h"

namespace platform {

// The shared icon of group `id`; null when it is not registered or has no readable image.
HICON LoadIconGroup(UINT id);
// The images behind a handle; an empty icon for null or unknown handles.
QIcon IconOf(HICON icon);
// The group's image of exactly size x size pixels when it has one, else the best scaled.
QPixmap IconPixmap(HICON icon, int size);

}  // namespace platform
