// CZavtermDlg: sending a file ("发送文件"). The window never waits for the
// connection: the file is fed to the socket's queue when the connection has
// room (OnSendRoom) and on a timer, which also refreshes the progress window.
#include "client/client_defaults.h"
#include "client/term_socket.h"
#include "client/zavterm_dlg.h"
#include "client/zavterm_dlg_parts.h"

namespace {

constexpr const char kSendFileFilter[] = "所有文件 (*.*)|*.*||";

void Exclaim(const CString& text) { AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0); }

}  // namespace

void CZavtermDlg::SendFile() {
    if (!m_bConnected) {
        AfxMessageBox("没有连接网络", MB_OK, 0);
        return;
    }
    if (m_fileTransfer) return;
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, kSendFileFilter, this);
    if (dialog.DoModal() != IDOK) return;
    // The connection may have ended while the dialog was open.
    if (!m_pSocket) {
        Exclaim("连接已断开，文件没有发送");
        return;
    }
    StartFileSend(dialog.GetPathName().str());
}

void CZavtermDlg::StartFileSend(const std::string& path) {
    auto transfer = std::make_unique<client::CFileTransfer>(path);
    CString text;
    switch (transfer->Open()) {
    case client::CFileTransfer::OpenResult::Empty:
        text.Format("文件是空的，没有发送：%s", path.c_str());
        Exclaim(text);
        return;
    case client::CFileTransfer::OpenResult::Unreadable:
        text.Format("无法读取文件：%s\n%s", path.c_str(), transfer->ErrorText().c_str());
        Exclaim(text);
        return;
    case client::CFileTransfer::OpenResult::Ready: break;
    }
    transfer->Start(*m_pSocket);
    m_fileTransfer = std::move(transfer);
    m_sendFileDlg = std::make_unique<CSendFileDlg>([this] { CancelFileSend(); });
    m_sendFileDlg->Open(this, m_fileTransfer->Name(), m_fileTransfer->Size());
    SetTimer(client::kTimerFileSend, client::kFileSendTickMs);
    UpdateTerminalMenu();
    FeedFile();
}

void CZavtermDlg::OnSendRoom() { FeedFile(); }

void CZavtermDlg::FeedFile() {
    if (!m_fileTransfer || !m_pSocket) return;
    switch (m_fileTransfer->Feed(*m_pSocket)) {
    case client::CFileTransfer::FeedResult::ReadFailed: EndFileSend(FileSendEnd::ReadFailed); return;
    case client::CFileTransfer::FeedResult::SendFailed: EndConnection(Teardown::Now); return;
    case client::CFileTransfer::FeedResult::Fed: break;
    }
    if (m_fileTransfer->Finished(*m_pSocket)) {
        EndFileSend(FileSendEnd::Done);
        return;
    }
    m_sendFileDlg->ShowProgress(m_fileTransfer->Sent(), m_fileTransfer->Size(), m_fileTransfer->Rate());
}

void CZavtermDlg::CancelFileSend() { EndFileSend(FileSendEnd::Cancelled); }

void CZavtermDlg::EndFileSend(FileSendEnd end) {
    if (!m_fileTransfer) return;
    KillTimer(client::kTimerFileSend);
    const std::unique_ptr<client::CFileTransfer> transfer = std::move(m_fileTransfer);
    // All of it may have gone just before the end came.
    if (end != FileSendEnd::Silent && m_pSocket && transfer->Finished(*m_pSocket)) end = FileSendEnd::Done;
    const unsigned long long sent = transfer->Stop(m_pSocket);
    // The window may be ending inside its own "取消": it goes once that has returned.
    m_sendFileDlg->DestroyWindow();
    UpdateTerminalMenu();
    ReportFileSend(end, *transfer, sent);
}

void CZavtermDlg::ReportFileSend(FileSendEnd end, const client::CFileTransfer& transfer, unsigned long long sent) {
    const char* path = transfer.Path().c_str();
    const unsigned long long size = transfer.Size();
    CString text;
    switch (end) {
    case FileSendEnd::Done:
    case FileSendEnd::Silent: return;
    case FileSendEnd::Cancelled:
        text.Format("已取消发送文件：%s\n已发出 %llu 字节，共 %llu 字节", path, sent, size);
        break;
    case FileSendEnd::ConnectionLost:
        text.Format("连接已断开，文件没有发完：%s\n已发出 %llu 字节，共 %llu 字节", path, sent, size);
        break;
    case FileSendEnd::ReadFailed:
        text.Format("读取文件失败，发送已停止：%s\n%s\n已发出 %llu 字节，共 %llu 字节", path,
                    transfer.ErrorText().c_str(), sent, size);
        break;
    }
    Exclaim(text);
}
