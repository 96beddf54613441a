/*
 * Builds the expected about box for one program as a plain value: the name passed in goes into the
 * caption and the version label, while ids, positions, styles and other texts are fixed.
 */
#include "tests/shell/program_expectations.h"

namespace shelltest {

ExpectedDialog ExpectedAboutBox(const std::string& name) {
    return ExpectedDialog{
        100,
        "关于 " + name,
        235,
        55,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
        0,
        {
            {Kind::Icon, -1, "", 11, 17, 20, 20, SS_ICON},
            {Kind::Label, -1, name + " 1.0 版", 40, 10, 119, 8, WS_GROUP | SS_NOPREFIX},
            {Kind::Label, -1, "版权所有 (C) 2026 Zavlink", 40, 25, 119, 8, WS_GROUP},
            {Kind::DefaultButton, 1, "确定", 178, 7, 50, 14, WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
        }};
}

}  // namespace shelltest
