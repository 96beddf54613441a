// Drawing's part that needs no window system (gdi.h).
#include "platform/ui/gdi.h"

#include "platform/ui/styles.h"

BOOL CDC::DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    default: return 0;
    }
}
