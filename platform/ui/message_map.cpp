/*
 * Finds the handler for a message by walking a class's table and then those of its bases, and
 * calls it with the target.
 */
#include "platform/ui/message_map.h"

namespace platform {

const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message, WPARAM wParam) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nMessage != 0; ++e) {
            if (e->nMessage != message) continue;
            // For WM_COMMAND, a wParam of 0x00010005 needs an entry with nID 5 and nCode 1.
            if (message == WM_COMMAND && (e->nID != LOWORD(wParam) || e->nCode != HIWORD(wParam))) continue;
            return e;
        }
    }
    return nullptr;
}

bool DispatchMessageMap(CCmdTarget* target, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(target->GetMessageMap(), message, wParam);
    if (!entry) return false;
    const LRESULT r = entry->pfn(target, wParam, lParam);
    // Written only when a handler ran; otherwise the caller's value stays.
    if (result) *result = r;
    return true;
}

}  // namespace platform
