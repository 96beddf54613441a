#include "platform/ui/console_message_box.h"

#include <cstdio>
#include <ctime>

#include "platform/core/wnd.h"
#include "platform/ui/app.h"

namespace platform {
namespace {

// `text` on one line: each run of line breaks, with the blanks around it,
// becomes one blank; blanks at the end go. Other blanks stay as they are.
std::string OneLine(const std::string& text) {
    auto trimEnd = [](std::string& s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    };
    std::string line;
    bool afterBreak = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            afterBreak = true;
            continue;
        }
        if (afterBreak) {
            if (c == ' ' || c == '\t') continue;
            trimEnd(line);
            if (!line.empty()) line += ' ';
            afterBreak = false;
        }
        line += c;
    }
    trimEnd(line);
    return line;
}

// The caption of the box's owner window; empty without one.
std::string OwnerCaption(HWND owner) {
    std::string caption;
    if (owner) SendMessageA(owner, WM_FW_GETTEXTSTRING, 0, reinterpret_cast<LPARAM>(&caption));
    return caption;
}

}  // namespace

std::string ConsoleMessageBoxLine(const MessageBoxRequest& request, const std::string& programName, long long when,
                                  const std::string& ownerCaption) {
    const std::time_t seconds = static_cast<std::time_t>(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    std::string line = std::string(stamp) + " " + programName + ": ";
    // Each caption once, and none that only repeats the program's name.
    const bool namesOwner = !ownerCaption.empty() && ownerCaption != programName;
    if (namesOwner) line += OneLine(ownerCaption) + ": ";
    if (!request.caption.empty() && request.caption != programName && !(namesOwner && request.caption == ownerCaption))
        line += OneLine(request.caption) + ": ";
    return line + OneLine(request.text);
}

int ShowConsoleMessageBox(const MessageBoxRequest& request) {
    const LPCTSTR name = AfxGetAppName();
    const std::string line = ConsoleMessageBoxLine(
        request, name ? name : "", static_cast<long long>(std::time(nullptr)), OwnerCaption(request.owner));
    // One write per line, so that lines from boxes never mix.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return IDOK;
}

}  // namespace platform
