// CZavhostDlg's RFC 2217 (Telnet COM-PORT-OPTION) connections: which port
// they use, the way of their bytes, the modem lines they hear of, and the
// port's return to its opening settings when the last of them has gone.
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/comm.h"
#include "server/bridge_limits.h"
#include "server/link_socket.h"
#include "server/resources/resource.h"
#include "server/zavhost_dlg.h"

void CZavhostDlg::SetTelnetLink(const linkproto::LinkConfig& config, const CString& line) {
    m_bTelnetLink = TRUE;
    m_telnetLink = config;
    m_strTelnetLinkLine = line;
}

BOOL CZavhostDlg::TakeTelnetConnection(CLinkSocket* pSocket) {
    if (!m_bTelnetLink) {
        CloseConnection(pSocket);
        ShowMessage("RFC 2217 连接被拒绝：没有用 --link 指定串口", MB_OK);
        return FALSE;
    }
    pSocket->m_pSession = std::make_unique<CComPortSession>(m_port);
    // The offer goes out at once: clients give up after a few seconds.
    if (!pSocket->SendToClient(pSocket->m_pSession->Start())) {
        CloseConnection(pSocket);
        return FALSE;
    }
    ShowLinkLine(m_strTelnetLinkLine.GetString(), m_strTelnetLinkLine.GetLength());
    // A port already open on that COMn is used as it is.
    if (PortOpen() && m_port.PortNumber() == m_telnetLink.portNumber) return TRUE;
    RequestLinkPort(pSocket, m_telnetLink, nullptr, 0);
    return TRUE;
}

BOOL CZavhostDlg::TakeTelnetBytes(CLinkSocket* pSocket, const char* bytes, int length) {
    CComPortSession& session = *pSocket->m_pSession;
    std::string answers;
    bool flashed = false;
    session.Receive(
        bytes, static_cast<std::size_t>(length),
        [&](const char* data, std::size_t count) {
            if (!flashed) {
                FlashNetToSerial();
                flashed = true;
            }
            SendToPort(data, static_cast<int>(count));
        },
        answers);
    // A purge dropped the write queue: connections held for it read again.
    if (session.TakeOutputPurged()) ReleaseHeldConnections();
    if (session.Agreed()) WatchModemLines();
    return pSocket->SendToClient(answers) ? TRUE : FALSE;
}

BOOL CZavhostDlg::AnyTelnetConnection() {
    for (POSITION pos = m_connections.GetHeadPosition(); pos;) {
        const auto* pSocket = static_cast<const CLinkSocket*>(m_connections.GetNext(pos));
        if (pSocket->m_pSession) return TRUE;
    }
    return FALSE;
}

void CZavhostDlg::EndTelnetUse() {
    // The next client starts as the first did: the port's opening settings,
    // DTR and RTS as they were, no break.
    if (PortOpen()) m_port.RestoreOpenSettings();
    if (m_bWatchingModemLines) KillTimer(TIMER_MODEM_LINES);
    m_bWatchingModemLines = FALSE;
}

void CZavhostDlg::WatchModemLines() {
    if (m_bWatchingModemLines) return;
    SetTimer(TIMER_MODEM_LINES, bridge::kModemPollMs, nullptr);
    m_bWatchingModemLines = TRUE;
}

void CZavhostDlg::ModemLinesTimer() {
    DWORD status = 0;
    if (!PortOpen() || !m_port.ModemStatus(&status)) return;
    // Each agreed session hears of a change under its mask; a connection
    // whose send fails is closed once the list has been walked.
    std::vector<CLinkSocket*> failed;
    for (POSITION pos = m_connections.GetHeadPosition(); pos;) {
        auto* pSocket = static_cast<CLinkSocket*>(m_connections.GetNext(pos));
        if (!pSocket->m_pSession || !pSocket->m_pSession->Agreed()) continue;
        std::string notice;
        pSocket->m_pSession->ModemLines(status, notice);
        if (!pSocket->SendToClient(notice)) failed.push_back(pSocket);
    }
    for (CLinkSocket* pSocket : failed)
        if (m_connections.Find(pSocket)) CloseConnection(pSocket);
}
