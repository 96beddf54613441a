/*
 * Makes file content a pure function of the offset, so a test can compute any prefix of what
 * should arrive without reading the file back. Writing a file folds the same bytes into the
 * server's running digest. The other helpers drive the dialog by menu command and mouse click, and
 * read the outcome from window texts and messages, whose byte count tells a test which prefix to
 * expect.
 */
#include "tests/client/file_send_support.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <fstream>
#include <regex>

#include "client/resources/resource.h"
#include "platform/ui/dialog_window.h"
#include "tests/client/loopback_server.h"
#include "tests/support/file_dialog_answer.h"

namespace clienttest {

// The second term shifts each block of 256: offset 0 gives 7, while offset 256 gives 0 + 29 + 7 =
// 36.
char PatternByte(std::uint64_t offset) { return static_cast<char>((offset * 131 + (offset >> 8) * 29 + 7) & 0xFF); }

std::string PatternBytes(std::uint64_t size) {
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) bytes[i] = PatternByte(i);
    return bytes;
}

std::uint64_t WritePatternFile(const std::string& path, std::uint64_t size, std::uint64_t digest) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string piece;
    // Size 0 skips the loop, leaving an empty file and returning the digest unchanged.
    for (std::uint64_t at = 0; at < size;) {
        const std::uint64_t length = std::min<std::uint64_t>(1 << 20, size - at);
        piece.resize(length);
        for (std::uint64_t i = 0; i < length; ++i) piece[i] = PatternByte(at + i);
        out.write(piece.data(), static_cast<std::streamsize>(length));
        digest = LoopbackServer::Digest(piece, digest);
        at += length;
    }
    return digest;
}

bool SendFileFromMenu(CZavtermDlg& dlg, const std::string& path) {
    testsupport::FileDialogAnswer answer(path);
    dlg.SendMessage(WM_SYSCOMMAND, IDM_SEND_FILE, 0);
    return answer.answered;
}

ProgressTexts ReadProgress(CZavtermDlg& dlg) {
    ProgressTexts texts;
    CSendFileDlg* window = dlg.SendFileWindow();
    // Without a window the defaults stand, so permille is -1, which differs from a file at 0.
    if (!window) return texts;
    CString text;
    window->GetDlgItemText(IDC_SEND_FILE_NAME, text);
    texts.name = text.str();
    window->GetDlgItemText(IDC_SEND_FILE_COUNT, text);
    texts.count = text.str();
    window->GetDlgItemText(IDC_SEND_FILE_RATE, text);
    texts.rate = text.str();
    texts.permille = window->ProgressPermille();
    QWidget* widget = platform::WidgetOf(window->m_hWnd);
    texts.visible = widget && widget->isVisible();
    return texts;
}

void ClickCancel(CZavtermDlg& dlg) {
    CSendFileDlg* window = dlg.SendFileWindow();
    ASSERT_NE(window, nullptr);
    QWidget* button = platform::WidgetOf(::GetDlgItem(window->m_hWnd, IDCANCEL));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

long long SentCountOf(const std::string& message) {
    std::smatch match;
    // "已发出 12 字节" gives 12; the pattern is compiled once and reused.
    static const std::regex sent("已发出 ([0-9]+) 字节");
    return std::regex_search(message, match, sent) ? std::stoll(match[1]) : -1;
}

}  // namespace clienttest
