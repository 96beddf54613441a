/*
 * Appends through one stdio handle whose null state means closed; the failure paths of Open, Write
 * and Close all end in Failed, which sets the text and returns false for them to pass on.
 */
#include "client/receive_log.h"

#include <cerrno>

#include "client/system_text.h"

namespace client {

bool CReceiveLog::Failed(int error, bool opening) {
    m_error = opening ? OpenErrorText(error) : IoErrorText(error);
    return false;
}

bool CReceiveLog::Open(const std::string& path) {
    Close();
    m_error.clear();
    m_file = std::fopen(path.c_str(), "ab");
    if (!m_file) return Failed(errno, true);
    // Unbuffered: each write reaches the system, or fails, while we look.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    m_path = path;
    return true;
}

bool CReceiveLog::Write(std::string_view bytes) {
    if (!m_file) return false;
    if (bytes.empty()) return true;
    // Cleared so that an older error isn't taken for this write's; if stdio sets none, EIO stands
    // in.
    errno = 0;
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), m_file);
    if (written == bytes.size() && std::fflush(m_file) == 0) return true;
    // Saved before fclose, which may change errno.
    const int error = errno ? errno : EIO;
    std::fclose(m_file);
    m_file = nullptr;
    return Failed(error, false);
}

bool CReceiveLog::Close() {
    if (!m_file) return true;
    const int result = std::fclose(m_file);
    // The handle is unusable after fclose even when that failed, so it is cleared either way.
    m_file = nullptr;
    return result == 0 || Failed(errno, false);
}

}  // namespace client
