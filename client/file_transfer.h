// CFileTransfer: one file going out on the connection ("发送文件"), its bytes
// exactly as they are in the file, whole and in order, after whatever the
// connection was given before.
//
// The file is read in pieces as the connection takes them (client::
// kFileSendPieceBytes), and no more than client::kFileSendWaitingBytes of it
// wait in the socket's send queue: memory stays flat for a file of any size.
// Feed hands the socket what fits now, at most client::kFileSendTurnBytes a
// call, and never waits; the window calls it when the connection has room and
// on a timer.
//
// How much went is counted on the connection itself: the file starts at the
// connection's byte number Start saw (everything taken or queued before), and
// every byte the connection has taken beyond it is the file's. Stop takes the
// file's bytes still queued back (cancelling) and says how many went.
//
// States: opened (Open: readable, its first piece read) -> started (Start) ->
// finished (read to its end and all of it taken) or stopped (Stop).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

class CTermSocket;

namespace client {

class CFileTransfer {
public:
    enum class OpenResult { Ready, Empty, Unreadable };
    enum class FeedResult { Fed, ReadFailed, SendFailed };

    explicit CFileTransfer(std::string path);
    ~CFileTransfer();
    CFileTransfer(const CFileTransfer&) = delete;
    CFileTransfer& operator=(const CFileTransfer&) = delete;

    // Opens the file and reads its first piece. Unreadable: ErrorText says why.
    OpenResult Open();
    void Start(const CTermSocket& socket);
    // Hands `socket` more of the file while there is room (see above).
    FeedResult Feed(CTermSocket& socket);
    // The file has been read to its end and the connection has taken all of it.
    bool Finished(const CTermSocket& socket);
    // Takes the file's queued bytes back from `socket` (null: the connection is
    // gone, nothing to take back); returns the bytes that went.
    unsigned long long Stop(CTermSocket* socket);

    // Bytes of the file the connection has taken, as last seen.
    unsigned long long Sent() const { return m_sent; }
    // The file's size: as found on opening, or more when it held more.
    unsigned long long Size() const { return m_size > m_read ? m_size : m_read; }
    // Bytes per second since the start.
    double Rate() const;
    const std::string& Path() const { return m_path; }
    // The file's name without its folder.
    std::string Name() const;
    const std::string& ErrorText() const { return m_error; }

private:
    // Reads the next piece into m_piece; false when reading failed.
    bool ReadPiece();
    // Bytes of the file handed to the socket and not yet taken by the connection.
    unsigned long long Waiting() const { return m_handed - m_sent; }
    void Track(const CTermSocket& socket);

    std::string m_path;
    std::FILE* m_file = nullptr;
    std::string m_piece;  // read and not yet handed to the socket
    bool m_atEnd = false;
    std::string m_error;
    unsigned long long m_size = 0;
    unsigned long long m_read = 0;
    unsigned long long m_handed = 0;  // bytes handed to the socket
    unsigned long long m_sent = 0;    // bytes the connection has taken
    unsigned long long m_startsAt = 0;
    std::chrono::steady_clock::time_point m_started;
};

}  // namespace client
