/*
 * Feeds a file to a socket's send queue piece by piece and measures progress by what the socket
 * has taken, not by what was queued. Open comes first, then Start just before the first Feed; Feed
 * is repeated until Finished, or Stop gives up. At most one piece is held in m_piece between
 * calls.
 */
#include "client/file_transfer.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "client/client_defaults.h"
#include "client/system_text.h"
#include "client/term_socket.h"

namespace client {

CFileTransfer::CFileTransfer(std::string path) : m_path(std::move(path)) {}

CFileTransfer::~CFileTransfer() {
    if (m_file) std::fclose(m_file);
}

CFileTransfer::OpenResult CFileTransfer::Open() {
    // Only a plain file: opening a pipe or a device could wait for ever.
    std::error_code error;
    const auto status = std::filesystem::status(m_path, error);
    if (error) {
        m_error = OpenErrorText(error.value());
        return OpenResult::Unreadable;
    }
    if (!std::filesystem::is_regular_file(status)) {
        m_error = "这不是一个普通文件";
        return OpenResult::Unreadable;
    }
    m_file = std::fopen(m_path.c_str(), "rb");
    if (!m_file) {
        m_error = OpenErrorText(errno);
        return OpenResult::Unreadable;
    }
    // An unknown size is kept as 0 and does not stop the sending.
    m_size = std::filesystem::file_size(m_path, error);
    if (error) m_size = 0;
    // Reading the first piece now reveals an unreadable or empty file before anything is sent; the
    // piece waits for the first Feed.
    if (!ReadPiece()) return OpenResult::Unreadable;
    return m_piece.empty() && m_atEnd ? OpenResult::Empty : OpenResult::Ready;
}

// A short read still succeeds; the end shows only when a read returns nothing. A file of exactly
// 65536 bytes therefore needs two reads.
bool CFileTransfer::ReadPiece() {
    m_piece.resize(kFileSendPieceBytes);
    errno = 0;
    const std::size_t got = std::fread(m_piece.data(), 1, m_piece.size(), m_file);
    m_piece.resize(got);
    m_read += got;
    if (got > 0) return true;
    if (std::ferror(m_file)) {
        m_error = IoErrorText(errno ? errno : EIO);
        return false;
    }
    m_atEnd = true;
    return true;
}

// Marks where the file begins in the outgoing stream: with 1000 bytes taken and 200 unsent it
// starts at 1200, so at 1500 taken, 300 are the file's. Later queued bytes would shift this.
void CFileTransfer::Start(const CTermSocket& socket) {
    m_startsAt = socket.BytesTaken() + static_cast<unsigned long long>(socket.UnsentBytes());
    m_started = std::chrono::steady_clock::now();
}

void CFileTransfer::Track(const CTermSocket& socket) {
    const unsigned long long taken = socket.BytesTaken();
    // The cap at m_handed keeps bytes queued after the file from counting as its own.
    m_sent = taken > m_startsAt ? std::min(taken - m_startsAt, m_handed) : 0;
}

CFileTransfer::FeedResult CFileTransfer::Feed(CTermSocket& socket) {
    Track(socket);
    unsigned long long handedNow = 0;
    while (!m_atEnd && handedNow < static_cast<unsigned long long>(kFileSendTurnBytes)) {
        if (m_piece.empty() && !ReadPiece()) return FeedResult::ReadFailed;
        if (m_piece.empty()) break;  // the end of the file
        const bool roomInQueue = socket.UnsentBytes() + m_piece.size() <= static_cast<std::size_t>(kSendQueueLimit);
        // The piece stays in m_piece for the next Feed, so a full queue means waiting, not
        // SendFailed.
        if (Waiting() >= static_cast<unsigned long long>(kFileSendWaitingBytes) || !roomInQueue) break;
        const int length = static_cast<int>(m_piece.size());
        if (socket.Send(m_piece.data(), length, 0) != length) return FeedResult::SendFailed;
        m_handed += static_cast<unsigned long long>(length);
        handedNow += static_cast<unsigned long long>(length);
        m_piece.clear();
        // Bytes the socket took at once stop counting as waiting, which lets a fast connection use
        // the whole turn.
        Track(socket);
    }
    return FeedResult::Fed;
}

bool CFileTransfer::Finished(const CTermSocket& socket) {
    Track(socket);
    return m_atEnd && m_piece.empty() && m_sent == m_handed;
}

// Progress is updated first, so only bytes still waiting are withdrawn. With a null socket the
// last known count is returned.
unsigned long long CFileTransfer::Stop(CTermSocket* socket) {
    if (socket) {
        Track(*socket);
        socket->DropNewest(static_cast<int>(Waiting()));
    }
    m_piece.clear();
    // Makes a later Feed do nothing.
    m_atEnd = true;
    return m_sent;
}

// An average since Start, using the count from the latest Track.
double CFileTransfer::Rate() const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_started;
    return elapsed.count() > 0 ? static_cast<double>(m_sent) / elapsed.count() : 0.0;
}

std::string CFileTransfer::Name() const { return std::filesystem::path(m_path).filename().string(); }

}  // namespace client
