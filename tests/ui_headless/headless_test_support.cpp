/*
 * Supplies the shared fixtures of the headless dialog tests. A static object registers the program
 * name, the dialog template and two icons, which CBridgeDlg then uses through their ids. The
 * dialog's handlers record what reached them, and two pass control to hooks a test may set.
 * CapturedErrors diverts standard error into a file for its lifetime, while RunLoopUntil drives
 * the event loop until a condition holds.
 */
#include "tests/ui_headless/headless_test_support.h"

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/core/event_loop.h"

namespace headlesstest {
namespace {

// A PNG signature and a little more: enough for the icon table, which never
// decodes an image.
const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
const unsigned char kNotPng[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};

platform::DialogTemplate BridgeTemplate() {
    return platform::DialogTemplate{
        IDD_BRIDGE,
        kCaption,
        0,
        0,
        200,
        100,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE | DS_MODALFRAME,
        0,
        "宋体",
        9,
        {
            {"STATIC", IDC_CAPTION, "服务端口号(&P)", 5, 5, 60, 8, SS_LEFT},
            {"EDIT", IDC_PORT, "", 70, 5, 40, 12, ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
            {"EDIT", IDC_STATUS, "", 5, 20, 150, 40, ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL},
            {"STATIC", IDC_LAMP, "", 160, 20, 20, 20, SS_ICON, 0, IDI_LAMP},
            {"BUTTON", IDC_START, "启动", 5, 70, 50, 14, WS_TABSTOP},
            {"BUTTON", IDC_STOP, "停止", 60, 70, 50, 14, WS_TABSTOP | WS_DISABLED},
            {"BUTTON", IDOK, "退出", 140, 70, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
        }};
}

// The icon arrays have static storage, so the pointers handed over here stay valid after the
// lambda returns.
const platform::ResourceRegistration kResources([] {
    platform::SetProgramName(kProgramName);
    platform::RegisterDialogTemplate(BridgeTemplate());
    platform::RegisterIcon(IDI_LAMP, {{kPng, sizeof kPng}});
    platform::RegisterIcon(IDI_NOT_PNG, {{kNotPng, sizeof kNotPng}});
});

}  // namespace

BEGIN_MESSAGE_MAP(CBridgeDlg, CDialog)
ON_BN_CLICKED(IDC_START, OnStart)
ON_WM_TIMER()
ON_MESSAGE(WM_ASK, OnAsk)
END_MESSAGE_MAP()

void CBridgeDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LAMP, m_ctlLamp);
    DDX_Text(pDX, IDC_PORT, m_nPort);
    DDX_Text(pDX, IDC_STATUS, m_strStatus);
}

BOOL CBridgeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (onInit) onInit(*this);
    return TRUE;
}

void CBridgeDlg::OnStart() {
    ++starts;
    GetDlgItem(IDC_START)->EnableWindow(FALSE);
    GetDlgItem(IDC_STOP)->EnableWindow(TRUE);
}

void CBridgeDlg::OnTimer(UINT_PTR id) {
    // Recorded before the hook runs, so the hook already finds this id last in the list.
    timers.push_back(id);
    if (onTimer) onTimer(*this, id);
}

LRESULT CBridgeDlg::OnAsk(WPARAM wParam, LPARAM) {
    askedOn = std::this_thread::get_id();
    return static_cast<LRESULT>(wParam + 1);
}

std::string CBridgeDlg::ItemText(int id) {
    CString text;
    GetDlgItemText(id, text);
    return text.str();
}

CapturedErrors::CapturedErrors() {
    // Text buffered earlier must reach the old target, not the capture.
    std::fflush(stderr);
    char path[] = "/tmp/zl_headless_errXXXXXX";
    m_file = mkstemp(path);
    // The open descriptor keeps the nameless file alive, so nothing stays behind in /tmp.
    unlink(path);
    m_saved = dup(STDERR_FILENO);
    dup2(m_file, STDERR_FILENO);
}

CapturedErrors::~CapturedErrors() {
    // Flushed before the switch back, or buffered text would miss the capture file.
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    close(m_file);
}

std::vector<std::string> CapturedErrors::Lines() {
    std::fflush(stderr);
    std::string all;
    char buffer[4096];
    for (off_t at = 0;;) {
        // Standard error shares this descriptor's file offset; pread leaves it alone, so later
        // writes still append and each call returns everything since construction.
        const ssize_t n = pread(m_file, buffer, sizeof buffer, at);
        if (n <= 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    std::vector<std::string> lines;
    // Empty lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool RunLoopUntil(const std::function<bool()>& done, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::ProcessLoopEvents(10);
    }
    return true;
}

}  // namespace headlesstest
