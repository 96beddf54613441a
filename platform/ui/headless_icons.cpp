/*
 * Turns icon group numbers into handles. Both LoadIcon overloads end in LoadIconGroup, which
 * searches one table under its lock and, on a miss, asks FindIconSource and adds an entry only if
 * some image starts as a PNG does.
 */
#include "platform/ui/headless_icons.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/app.h"
#include "platform/ui/icon_source.h"

namespace platform {
namespace {

struct IconEntry {
    UINT id;
};

// The icons handed out. Never destroyed, so handles stay valid until the
// process ends, also while static destructors run.
struct IconTable {
    std::mutex lock;
    std::map<UINT, std::unique_ptr<IconEntry>> byId;
};

IconTable& Table() {
    static IconTable* table = new IconTable;
    return *table;
}

bool IsPng(const IconImage& image) {
    static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size must exceed the eight signature bytes, which also keeps memcmp inside the image
    // data.
    return image.data && image.size > sizeof kSignature && std::memcmp(image.data, kSignature, sizeof kSignature) == 0;
}

}  // namespace

HICON LoadIconGroup(UINT id) {
    IconTable& t = Table();
    std::lock_guard lock(t.lock);
    if (auto it = t.byId.find(id); it != t.byId.end()) return reinterpret_cast<HICON>(it->second.get());
    IconSource source;
    if (!FindIconSource(id, source)) return nullptr;
    bool any = false;
    for (const IconImage& image : source.images) any = any || IsPng(image);
    if (!any) return nullptr;
    // Reached only on success: a refused id leaves no entry behind, so the next call looks it up
    // again.
    auto& entry = t.byId[id];
    entry = std::make_unique<IconEntry>(IconEntry{id});
    return reinterpret_cast<HICON>(entry.get());
}

}  // namespace platform

HICON CWinApp::LoadIcon(UINT id) const { return platform::LoadIconGroup(id); }

HICON CWinApp::LoadIcon(LPCTSTR resourceName) const {
    // Numbered resources travel as small pointer values (MAKEINTRESOURCE).
    const auto value = reinterpret_cast<std::uintptr_t>(resourceName);
    // A value of 128 loads group 128; from 0x10000 up it is a real text pointer, and names are not
    // looked up.
    return value < 0x10000 ? platform::LoadIconGroup(static_cast<UINT>(value)) : nullptr;
}
