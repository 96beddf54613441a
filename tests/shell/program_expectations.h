// What a program's shell must look like, written down here from the design
// tables independently of the program's resource files, so that a slip in
// either shows up. Each program's test executable links one definition
// (zavhost/ or zavterm/), together with the program's own application object.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/afx.h"

namespace shelltest {

enum class Kind { PushButton, DefaultButton, Label, Edit, MultiLineEdit, Icon, GroupBox };

struct ExpectedControl {
    Kind kind;
    int id;
    std::string text;  // label, button and group-box texts; empty for the others
    int x, y, cx, cy;  // dialog units
    DWORD style;       // style bits that must be present
};

struct ExpectedDialog {
    UINT templateId;
    std::string caption;
    int cx, cy;  // dialog units
    DWORD style;
    DWORD exStyle;
    std::vector<ExpectedControl> controls;  // template order
};

struct ProgramExpectations {
    std::string name;  // "Zavhost"
    ExpectedDialog mainDialog;
    std::vector<std::pair<int, std::string>> initialTexts;  // field id -> text at start
    std::vector<int> tabCycle;  // focus from the first tab stop, pressing Tab, back to the start
    int numberField;            // an unsigned-number field of the main dialog
    // Texts of the items the program itself appends to the system menu after
    // the shell's (empty for a separator); none for a program that adds none.
    std::vector<std::string> ownSystemMenuItems;
    std::function<std::unique_ptr<CDialog>()> makeMainDialog;
    std::function<CWinApp&()> app;  // the program's theApp
};

const ProgramExpectations& Program();

// The about box, the same in both programs but for the name.
ExpectedDialog ExpectedAboutBox(const std::string& name);

}  // namespace shelltest
