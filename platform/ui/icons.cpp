#include "platform/ui/icons.h"

#include <QImage>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/ui/app.h"

namespace platform {
namespace {

// One loaded icon group. Images are kept as QImage, which needs no GUI
// application, so icons load in constructors that run before the window system.
struct IconEntry {
    UINT id;
    std::vector<QImage> images;
};

// The loaded icons. The table is never destroyed, so icons stay valid (and
// reachable) until the process ends, also while static destructors run.
struct IconTable {
    std::mutex lock;
    std::map<UINT, std::unique_ptr<IconEntry>> byId;
    std::set<const IconEntry*> entries;
};

IconTable& Table() {
    static IconTable* table = new IconTable;
    return *table;
}

const IconEntry* EntryOf(HICON icon) {
    IconTable& t = Table();
    std::lock_guard lock(t.lock);
    auto* entry = reinterpret_cast<const IconEntry*>(icon);
    return t.entries.count(entry) ? entry : nullptr;
}

}  // namespace

HICON LoadIconGroup(UINT id) {
    IconTable& t = Table();
    std::lock_guard lock(t.lock);
    if (auto it = t.byId.find(id); it != t.byId.end()) return reinterpret_cast<HICON>(it->second.get());
    IconSource source;
    if (!FindIconSource(id, source)) return nullptr;
    auto entry = std::make_unique<IconEntry>();
    entry->id = id;
    for (const IconImage& image : source.images) {
        QImage img;
        if (image.data && img.loadFromData(image.data, static_cast<int>(image.size), "PNG"))
            entry->images.push_back(img);
    }
    if (entry->images.empty()) return nullptr;
    // Shared icons live as long as the program.
    IconEntry* raw = entry.get();
    t.byId[id] = std::move(entry);
    t.entries.insert(raw);
    return reinterpret_cast<HICON>(raw);
}

QIcon IconOf(HICON icon) {
    QIcon result;
    if (const IconEntry* entry = EntryOf(icon))
        for (const QImage& image : entry->images) result.addPixmap(QPixmap::fromImage(image));
    return result;
}

QPixmap IconPixmap(HICON icon, int size) {
    const IconEntry* entry = EntryOf(icon);
    if (!entry) return QPixmap();
    const QImage* best = nullptr;
    for (const QImage& image : entry->images) {
        if (image.width() == size && image.height() == size) return QPixmap::fromImage(image);
        if (!best || image.width() > best->width()) best = &image;
    }
    return QPixmap::fromImage(best->scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace platform

HICON CWinApp::LoadIcon(UINT id) const { return platform::LoadIconGroup(id); }

HICON CWinApp::LoadIcon(LPCTSTR resourceName) const {
    // Numbered resources travel as small pointer values (MAKEINTRESOURCE).
    const auto value = reinterpret_cast<std::uintptr_t>(resourceName);
    return value < 0x10000 ? platform::LoadIconGroup(static_cast<UINT>(value)) : nullptr;
}
