/*
 * Turns a program's name, description and icon images into registered resources and keeps its
 * version data for later reading. The about box, strings and icon are handed to the platform
 * layer, while the version record sits in one static object that registration fills and the
 * accessor returns by reference. Until registration has run, that record holds zeros and empty
 * texts.
 */
#include "shell/shell_resources.h"

#include "platform/core/string_table.h"
#include "platform/ui/afx.h"
#include "shell/shell_resource.h"

namespace {

// Built on first use, so it does not depend on the order in which statics of different source
// files are initialised.
VersionResource& TheVersion() {
    static VersionResource version;
    return version;
}

// The about box: the program's icon, the version line, the copyright line, OK.
platform::DialogTemplate AboutTemplate(const std::string& name) {
    return platform::DialogTemplate{
        IDD_ABOUT,
        "关于 " + name,
        0,
        0,
        235,
        55,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
        0,
        "宋体",
        9,
        {
            {"STATIC", IDC_STATIC, "", 11, 17, 20, 20, SS_ICON | WS_CHILD | WS_VISIBLE, 0, IDI_MAIN},
            {"STATIC", IDC_STATIC, name + " " + kProgramVersion + " 版", 40, 10, 119, 8,
             SS_LEFT | SS_NOPREFIX | WS_GROUP},
            {"STATIC", IDC_STATIC, kCopyrightLine, 40, 25, 119, 8, SS_LEFT | WS_GROUP},
            {"BUTTON", IDOK, "确定", 178, 7, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
        }};
}

}  // namespace

void RegisterShellResources(const std::string& name, const std::string& description,
                            std::vector<platform::IconImage> mainIcon) {
    platform::SetProgramName(name);
    platform::RegisterDialogTemplate(AboutTemplate(name));
    platform::RegisterIcon(IDI_MAIN, std::move(mainIcon));
    platform::SetStringTable({
        {IDS_ABOUT_MENU, "关于 " + name + "(&A)..."},
        {IDS_SOCKETS_INIT_FAILED, "Windows 通信端口初始化失败。"},
    });
    // Replaces the whole record in place, so references handed out earlier see the new values.
    TheVersion() = VersionResource{{1, 0, 0, 1}, {1, 0, 0, 1}, 0x0804,         1200, "",   description,
                                   "1, 0, 0, 1", name,         kCopyrightLine, name, name, "1, 0, 0, 1"};
}

const VersionResource& ProgramVersion() { return TheVersion(); }
