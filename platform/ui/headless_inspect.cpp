// Pictures of windows without a display: there is nothing to picture.
#include "platform/ui/inspect.h"

namespace platform {

bool SaveWindowImage(CWnd*, const char*) { return false; }

bool SaveSystemMenuImage(CWnd*, const char*) { return false; }

}  // namespace platform
