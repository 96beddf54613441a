// Inside the dialog framework: the registered images of an icon group, as
// both implementations read them (icons.h decodes them; without a display
// they are never decoded).
#pragma once

#include <vector>

#include "platform/ui/resources.h"

namespace platform {

struct IconSource {
    std::vector<IconImage> images;
};
// The images registered for group `id`; false when there is none.
bool FindIconSource(UINT id, IconSource& out);

}  // namespace platform
