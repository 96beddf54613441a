// CZavtermDlg: the terminal's choices in the system menu and the profile.
#include "client/client_defaults.h"
#include "client/resources/resource.h"
#include "client/zavterm_dlg.h"
#include "client/zavterm_dlg_parts.h"

namespace {

// One row per LineEnding value: the menu command, its label and the characters that LineEndingText
// returns.
struct LineEndingChoice {
    UINT command;
    const char* text;    // in the menu
    const char* ending;  // appended to a send
};
// Rows stand in the order of CZavtermDlg::LineEnding, because the enum value is the index here:
// LineEndCrLf is 3 and picks the "\r\n" row. A row added or moved needs the same change in the
// enum.
constexpr LineEndingChoice kLineEndings[] = {
    {IDM_LINE_END_NONE, "无(&N)", ""},
    {IDM_LINE_END_CR, "CR(&C)", "\r"},
    {IDM_LINE_END_LF, "LF(&L)", "\n"},
    {IDM_LINE_END_CRLF, "CR+LF(&B)", "\r\n"},
};

struct ConnectionKindChoice {
    UINT command;
    const char* text;  // in the menu and the title
};
// Indexed by CZavtermDlg::ConnectionKind in the same way, so KindRawTcp (2) must stay the third
// row.
constexpr ConnectionKindChoice kConnectionKinds[] = {
    {IDM_KIND_ZAVLINK, "Zavlink"},
    {IDM_KIND_RFC2217, "RFC 2217"},
    {IDM_KIND_RAW_TCP, "原始 TCP"},
};

// The log file: the file dialog's filter.
constexpr const char kLogFilter[] = "记录文件 (*.log)|*.log|所有文件 (*.*)|*.*||";

// A remembered on/off choice: anything but 1 is off.
BOOL ProfileFlag(CWinApp& app, const char* entry) { return app.GetProfileInt(client::kProfileSection, entry, 0) == 1; }

}  // namespace

// A value outside the enum, such as 4, gives an empty ending instead of reading past the table.
const char* client::LineEndingText(int ending) {
    return ending >= CZavtermDlg::LineEndNone && ending <= CZavtermDlg::LineEndCrLf ? kLineEndings[ending].ending : "";
}

const char* client::ConnectionKindName(int kind) {
    return kind >= CZavtermDlg::KindZavlink && kind <= CZavtermDlg::KindRawTcp ? kConnectionKinds[kind].text : "";
}

// Fills the fields only. The menu shows them once UpdateTerminalMenu runs, which AddTerminalMenu
// does last.
void CZavtermDlg::LoadChoices() {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    // Anything but a known value is the default.
    const int ending =
        static_cast<int>(app->GetProfileInt(client::kProfileSection, client::kProfileLineEnding, LineEndNone));
    // The range check matters beyond the default: UpdateTerminalMenu indexes kLineEndings with
    // this field unchecked. A stored 7 becomes LineEndNone.
    m_nLineEnding = ending >= LineEndNone && ending <= LineEndCrLf ? ending : LineEndNone;
    m_bHexView = ProfileFlag(*app, client::kProfileHexView);
    m_bHexSend = ProfileFlag(*app, client::kProfileHexSend);
    m_bTimestamps = ProfileFlag(*app, client::kProfileTimestamps);
    const int kind =
        static_cast<int>(app->GetProfileInt(client::kProfileSection, client::kProfileConnectionKind, KindZavlink));
    // Checked for the same reason, as the index into kConnectionKinds.
    m_nConnectionKind = kind >= KindZavlink && kind <= KindRawTcp ? kind : KindZavlink;
}

// Appends on every call, so a second call for the same window would double the entries.
void CZavtermDlg::AddTerminalMenu() {
    // FALSE gives the window's own copy of the system menu, which can be changed; TRUE would reset
    // it and drop the added items.
    CMenu* sysMenu = GetSystemMenu(FALSE);
    if (!sysMenu) return;
    CMenu endings;
    endings.CreatePopupMenu();
    for (const LineEndingChoice& choice : kLineEndings) endings.AppendMenu(MF_STRING, choice.command, choice.text);
    CMenu kinds;
    kinds.CreatePopupMenu();
    for (const ConnectionKindChoice& choice : kConnectionKinds)
        kinds.AppendMenu(MF_STRING, choice.command, choice.text);
    sysMenu->AppendMenu(MF_SEPARATOR);
    // Detach hands the popup to the system menu, which then destroys it. Without it the local
    // CMenu would destroy the popup when this function returns.
    sysMenu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(kinds.Detach()), "连接方式");
    sysMenu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(endings.Detach()), "发送结尾(&E)");
    sysMenu->AppendMenu(MF_STRING, IDM_HEX_SEND, "十六进制发送(&X)");
    sysMenu->AppendMenu(MF_STRING, IDM_SEND_FILE, "发送文件(&F)...");
    sysMenu->AppendMenu(MF_STRING, IDM_HEX_VIEW, "十六进制显示(&H)");
    sysMenu->AppendMenu(MF_STRING, IDM_TIMESTAMPS, "时间戳(&T)");
    sysMenu->AppendMenu(MF_STRING, IDM_LOG_TO_FILE, "记录到文件(&L)...");
    sysMenu->AppendMenu(MF_STRING, IDM_CLEAR_RECEIVED, "清除接收数据(&D)");
    UpdateTerminalMenu();
}

// Sets every check from the fields and m_log, so it can be called after any change and in any
// order.
void CZavtermDlg::UpdateTerminalMenu() {
    CMenu* sysMenu = GetSystemMenu(FALSE);
    if (!sysMenu) return;
    // The two popups are found by a command they contain, not by position, so items placed before
    // them do not matter. GetMenuState returns -1 where the command is absent.
    for (int i = 0; i < sysMenu->GetMenuItemCount(); ++i) {
        CMenu* sub = sysMenu->GetSubMenu(i);
        if (sub && sub->GetMenuState(IDM_LINE_END_NONE, MF_BYCOMMAND) != static_cast<UINT>(-1))
            sub->CheckMenuRadioItem(IDM_LINE_END_NONE, IDM_LINE_END_CRLF, kLineEndings[m_nLineEnding].command,
                                    MF_BYCOMMAND);
        if (sub && sub->GetMenuState(IDM_KIND_ZAVLINK, MF_BYCOMMAND) != static_cast<UINT>(-1))
            sub->CheckMenuRadioItem(IDM_KIND_ZAVLINK, IDM_KIND_RAW_TCP, kConnectionKinds[m_nConnectionKind].command,
                                    MF_BYCOMMAND);
    }
    auto check = [sysMenu](UINT command, bool on) {
        sysMenu->CheckMenuItem(command, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    };
    check(IDM_HEX_SEND, m_bHexSend);
    check(IDM_HEX_VIEW, m_bHexView);
    check(IDM_TIMESTAMPS, m_bTimestamps);
    check(IDM_LOG_TO_FILE, m_log.IsOpen());
    // Worked out only here, so a change of m_bConnected or m_fileTransfer shows in the menu only
    // after another call.
    const bool canSendFile = m_bConnected && !m_fileTransfer;
    sysMenu->EnableMenuItem(IDM_SEND_FILE, MF_BYCOMMAND | (canSendFile ? MF_ENABLED : MF_GRAYED));
}

void CZavtermDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // Windows uses the low four bits of a system command itself, so they are masked off: 0xF012
    // compares as 0xF010. The terminal's command ids must therefore have those bits zero. The base
    // class still gets the unmasked nID.
    const UINT command = nID & 0xFFF0;
    for (int ending = LineEndNone; ending <= LineEndCrLf; ++ending) {
        if (command == kLineEndings[ending].command) {
            ChooseLineEnding(ending);
            return;
        }
    }
    for (int kind = KindZavlink; kind <= KindRawTcp; ++kind) {
        if (command == kConnectionKinds[kind].command) {
            ChooseConnectionKind(kind);
            return;
        }
    }
    switch (command) {
    case IDM_HEX_SEND: ToggleChoice(m_bHexSend, client::kProfileHexSend); return;
    case IDM_SEND_FILE: SendFile(); return;
    case IDM_HEX_VIEW: ToggleHexView(); return;
    case IDM_TIMESTAMPS: ToggleChoice(m_bTimestamps, client::kProfileTimestamps); return;
    case IDM_LOG_TO_FILE: ToggleLog(); return;
    case IDM_CLEAR_RECEIVED: ClearReceived(); return;
    default: CShellDlg::OnSysCommand(nID, lParam); return;
    }
}

void CZavtermDlg::ChooseLineEnding(int ending) {
    m_nLineEnding = ending;
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(client::kProfileSection, client::kProfileLineEnding, ending);
    UpdateTerminalMenu();
}

// Leaves m_nLinkKind alone, so a connection already made keeps its kind.
void CZavtermDlg::ChooseConnectionKind(int kind) {
    m_nConnectionKind = kind;
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(client::kProfileSection, client::kProfileConnectionKind, kind);
    UpdateTerminalMenu();
}

// `choice` must refer to the member itself, since UpdateTerminalMenu reads the members afterwards.
// The profile gets exactly 1 or 0, and ProfileFlag takes only 1 as on.
void CZavtermDlg::ToggleChoice(BOOL& choice, const char* entry) {
    choice = !choice;
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(client::kProfileSection, entry, choice ? 1 : 0);
    UpdateTerminalMenu();
}

void CZavtermDlg::ToggleHexView() {
    // A character cut off before the switch shows as what it was: text.
    if (!m_bHexView) Show(m_receiveText.Finish());
    ToggleChoice(m_bHexView, client::kProfileHexView);
}

void CZavtermDlg::ToggleLog() {
    if (m_log.IsOpen()) {
        // Copied before Close so that the message can name the file whatever Close does to the
        // log's state.
        const std::string path = m_log.Path();
        if (!m_log.Close()) {
            CString text;
            text.Format("写入记录文件失败：%s\n%s", path.c_str(), m_log.ErrorText().c_str());
            AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0);
        }
        UpdateTerminalMenu();
        return;
    }
    // FALSE makes it a save dialog, so a new file name can be typed; "log" is added to a name
    // without an extension.
    CFileDialog dialog(FALSE, "log", "zavterm.log", OFN_HIDEREADONLY, kLogFilter, this);
    if (dialog.DoModal() == IDOK) {
        const std::string path = dialog.GetPathName().str();
        if (!m_log.Open(path)) {
            CString text;
            text.Format("无法打开记录文件：%s\n%s", path.c_str(), m_log.ErrorText().c_str());
            AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0);
        }
    }
    // Also reached after a cancel or a failed open; the check follows m_log.IsOpen(), not the
    // click.
    UpdateTerminalMenu();
}

std::string CZavtermDlg::LogPath() const { return m_log.IsOpen() ? m_log.Path() : std::string(); }

// Box, copy, line lengths and stamps restart together, so the next text begins a fresh line. The
// log, the byte count and m_receiveText are untouched, so a character half received is not dropped
// here.
void CZavtermDlg::ClearReceived() {
    m_ctlReceived.SetWindowText("");
    m_strReceived.Empty();
    m_receiveLines.Restart();
    m_stamps.Restart();
}
