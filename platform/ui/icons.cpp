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

std::mutex g_lock;
std::map<UINT, IconEntry*> g_byId;
std::set<const IconEntry*> g_entries;

const IconEntry* EntryOf(HICON icon) {
    std::lock_guard lock(g_lock);
    auto* entry = reinterpret_cast<const IconEntry*>(icon);
    return g_entries.count(entry) ? entry : nullptr;
}

}  // namespace

HICON LoadIconGroup(UINT id) {
    std::lock_guard lock(g_lock);
    if (auto it = g_byId.find(id); it != g_byId.end()) return reinterpret_cast<HICON>(it->second);
    IconSource source;
    if (!FindIconSource(id, source)) return nullptr;
    auto entry = std::make_unique<IconEntry>();
    entry->id = id;
    for (const IconImage& image : source.images) {
        QImage img;
        if (image.data && img.loadFromData(image.data, static_cast<int>(image.size), "PNG")) entry->images.push_back(img);
    }
    for (const std::string& path : source.resourcePaths) {
        QImage img(QString::fromStdString(path));
        if (!img.isNull()) entry->images.push_back(img);
    }
    if (entry->images.empty()) return nullptr;
    // Shared icons live as long as the program.
    IconEntry* raw = entry.release();
    g_byId[id] = raw;
    g_entries.insert(raw);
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
