// Screenshot tool: starts the program it is linked with, as users start it, and
// renders its main window and its about box into PNG files.
//
//   zl_screenshot_<program> <output-folder>
//
// Writes <folder>/<program>-main.png, <folder>/<program>-menu.png (the system
// menu open) and <folder>/<program>-about.png (program in lower case). Run it on any Qt platform; `make screenshots`
// uses offscreen.
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/ui/afx.h"
#include "platform/ui/inspect.h"
#include "shell/shell_resource.h"

namespace {

bool Save(CWnd& wnd, const std::string& path) {
    if (platform::SaveWindowImage(&wnd, path.c_str())) {
        std::printf("%s\n", path.c_str());
        return true;
    }
    std::fprintf(stderr, "screenshot: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output-folder>\n", argv[0]);
        return 2;
    }
    std::string prefix = std::string(argv[1]) + "/";
    for (char c : platform::ProgramName()) prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    bool saved = true;
    bool shown = false;
    // Once the main window is up: save it, open the about box from the system
    // menu's entry, save that, close both; the program then ends as usual.
    platform::OnNextDialogShown([&](CDialog& mainDlg) {
        shown = true;
        saved &= Save(mainDlg, prefix + "-main.png");
        const std::string menu = prefix + "-menu.png";
        if (platform::SaveSystemMenuImage(&mainDlg, menu.c_str())) {
            std::printf("%s\n", menu.c_str());
        } else {
            std::fprintf(stderr, "screenshot: cannot write %s\n", menu.c_str());
            saved = false;
        }
        platform::OnNextDialogShown([&](CDialog& about) {
            saved &= Save(about, prefix + "-about.png");
            about.EndDialog(IDOK);
        });
        mainDlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUT, 0);
        mainDlg.EndDialog(IDCANCEL);
    });
    char* args[] = {argv[0], nullptr};
    const int exitCode = AfxWinMain(1, args);
    if (!shown) std::fprintf(stderr, "screenshot: the main window never appeared\n");
    return exitCode == 0 && shown && saved ? 0 : 1;
}
