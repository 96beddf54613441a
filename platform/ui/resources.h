// Resources of a program: its name, dialog templates, icons and string table.
//
// Each program registers its resources once at start-up, before the framework's
// entry runs, usually with a static ResourceRegistration object in one of the
// program's own source files:
//
//     static const platform::ResourceRegistration kResources([] {
//         platform::SetProgramName("Zavhost");
//         platform::RegisterDialogTemplate({...});
//         platform::RegisterIcon(128, {{png16, sizeof png16}, {png32, sizeof png32}});
//         platform::SetStringTable({{101, "关于 Zavhost(&A)..."}});   // platform/core/string_table.h
//     });
//
// Put that object in a source file of the program's executable (or one that is
// otherwise linked in): a static library drops object files nobody refers to.
//
// Promises:
//  - Registering is safe during static initialisation, in any order relative to
//    other static objects; a later registration of the same number replaces the
//    earlier one. Lookups happen only once the program runs.
//  - Dialog templates are kept as given (texts are UTF-8). Controls are created
//    in template order, which is also their tab order; every control is a
//    visible child window (as the resource compiler makes each control), so
//    WS_CHILD | WS_VISIBLE may be given or left out.
//  - Icons are PNG images embedded in the program (byte arrays, or files of a Qt
//    resource compiled in, named ":/..."); nothing is read from the current
//    directory. An icon group holds several sizes; each use picks the size it
//    needs. Icons are loaded once and shared: the same number gives the same HICON.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/string_table.h"
#include "platform/core/win_types.h"

namespace platform {

// One control of a dialog template, as a resource script writes it.
struct DialogItemTemplate {
    std::string windowClass;  // "BUTTON", "EDIT" or "STATIC"
    int id;                   // IDC_STATIC (-1) for controls nobody addresses
    std::string text;         // UTF-8; for SS_ICON statics unused (see iconId)
    int x, y, cx, cy;         // dialog units
    DWORD style;              // WS_*, BS_*, ES_*, SS_* (styles.h)
    DWORD exStyle = 0;        // WS_EX_*
    UINT iconId = 0;          // SS_ICON statics: the icon group they show at first (0: none)
};

// A dialog template: the window and its controls.
struct DialogTemplate {
    UINT id;
    std::string caption;   // UTF-8
    int x, y, cx, cy;      // dialog units; cx, cy give the client area
    DWORD style;           // WS_*, DS_*
    DWORD exStyle;         // WS_EX_*
    std::string fontName;  // "宋体": where missing, an installed Simplified Chinese font
    int pointSize;         // 9
    std::vector<DialogItemTemplate> items;
};

void RegisterDialogTemplate(DialogTemplate dialog);
// The registered template, or null.
const DialogTemplate* FindDialogTemplate(UINT id);

// One PNG image of an icon group.
struct IconImage {
    const unsigned char* data;  // PNG bytes, living as long as the program
    std::size_t size;
};
void RegisterIcon(UINT id, std::vector<IconImage> images);

// The program's name ("Zavhost", "Zavterm"): the application's default name and
// so the caption of every message box. Empty until a program sets it.
void SetProgramName(const std::string& name);
std::string ProgramName();

// Runs `registerAll` during static initialisation (see above).
struct ResourceRegistration {
    explicit ResourceRegistration(const std::function<void()>& registerAll) { registerAll(); }
};

}  // namespace platform
