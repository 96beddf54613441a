/*
 * Keeps one static table of extra control classes and searches it two ways: by window-class name
 * when a control is made, and by offering a message to each entry's handler until one takes it.
 */
#include "platform/ui/control_class.h"

#include <strings.h>

#include <iterator>

namespace platform {

namespace {

const ControlClass* const* KnownClasses(std::size_t& count) {
    // A further class needs only its entry here, since both searches take their length from the
    // array.
    static const ControlClass* const known[] = {&ProgressControlClass()};
    count = std::size(known);
    return known;
}

}  // namespace

const ControlClass* FindControlClass(const std::string& windowClass) {
    std::size_t count = 0;
    const ControlClass* const* known = KnownClasses(count);
    for (std::size_t i = 0; i < count; ++i)
        if (strcasecmp(known[i]->windowClass, windowClass.c_str()) == 0) return known[i];
    return nullptr;
}

bool HandleControlClassMessage(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    std::size_t count = 0;
    const ControlClass* const* known = KnownClasses(count);
    // Each class takes only messages to widgets of its own kind.
    for (std::size_t i = 0; i < count; ++i)
        if (known[i]->handle(widget, message, wParam, lParam, result)) return true;
    return false;
}

}  // namespace platform
