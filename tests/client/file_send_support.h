// What the tests of "发送文件" share: files of a known content, the menu
// command that sends one (answering its file dialog), and a look at the
// progress window.
#pragma once

#include <cstdint>
#include <string>

#include "client/zavterm_dlg.h"
#include "tests/client/loopback_server.h"

namespace clienttest {

// Byte `offset` of a test file: every value, and no period of 256 bytes.
char PatternByte(std::uint64_t offset);
std::string PatternBytes(std::uint64_t size);
// Writes a file of `size` pattern bytes in pieces (any size, flat memory);
// returns the digest of its bytes (LoopbackServer::Digest) continued from
// `digest` (the digest of what came before it on the connection).
std::uint64_t WritePatternFile(const std::string& path, std::uint64_t size,
                               std::uint64_t digest = LoopbackServer::kDigestStart);

// Chooses "发送文件" in the system menu and answers the file dialog with
// `path`; false when no file dialog came.
bool SendFileFromMenu(CZavtermDlg& dlg, const std::string& path);

// The progress window's texts; empty when no file is being sent.
struct ProgressTexts {
    std::string name, count, rate;
    int permille = -1;
    bool visible = false;
};
ProgressTexts ReadProgress(CZavtermDlg& dlg);
// Clicks "取消" of the progress window, as the mouse does.
void ClickCancel(CZavtermDlg& dlg);

// The byte count in a message "...已发出 N 字节..."; -1 when there is none.
long long SentCountOf(const std::string& message);

}  // namespace clienttest
