#include "platform/ui/resources.h"

#include <map>
#include <mutex>

#include "platform/ui/icon_source.h"

namespace platform {
namespace {

struct Registry {
    std::mutex lock;
    std::map<UINT, DialogTemplate> dialogs;
    std::map<UINT, IconSource> icons;
    std::string programName;
};

// Made on first use, so registrations from static initialisers in any order find it.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

void RegisterDialogTemplate(DialogTemplate dialog) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.lock);
    const UINT id = dialog.id;
    r.dialogs.insert_or_assign(id, std::move(dialog));
}

const DialogTemplate* FindDialogTemplate(UINT id) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.lock);
    auto it = r.dialogs.find(id);
    // Entries are never removed while the program runs; a replacement keeps the node.
    return it == r.dialogs.end() ? nullptr : &it->second;
}

void RegisterIcon(UINT id, std::vector<IconImage> images) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.lock);
    r.icons.insert_or_assign(id, IconSource{std::move(images)});
}

bool FindIconSource(UINT id, IconSource& out) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.lock);
    auto it = r.icons.find(id);
    if (it == r.icons.end()) return false;
    out = it->second;
    return true;
}

void SetProgramName(const std::string& name) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.lock);
    r.programName = name;
}

std::string ProgramName() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.lock);
    return r.programName;
}

}  // namespace platform
