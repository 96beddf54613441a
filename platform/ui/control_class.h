// Inside the dialog framework: control classes beyond the edit, button and
// static that the template's controls name by window class (as
// "msctls_progress32"). Each brings the widget it shows and its own messages;
// the framework's messages (texts, enabling, focus) stay the framework's.
#pragma once

#include <string>

#include "platform/core/wnd.h"
#include "platform/ui/resources.h"

class QWidget;

namespace platform {

struct ControlClass {
    const char* windowClass;  // as a template names it (compared without case)
    // Makes the control's widget, a child of `parent`.
    QWidget* (*create)(const DialogItemTemplate& item, QWidget* parent);
    // Handles one of the class's own messages into `result`; false for others.
    bool (*handle)(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
};

// The class a template's window class names, or null for the framework's own.
const ControlClass* FindControlClass(const std::string& windowClass);
// Hands a message the framework does not handle to the class of the control
// whose widget is `widget`; false when that class does not take it.
bool HandleControlClassMessage(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// The classes offered (each in its own file).
const ControlClass& ProgressControlClass();

}  // namespace platform
