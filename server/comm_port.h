// CCommPort: the serial port engine. It opens one serial port ("COMn") with
// overlapped I/O and the line settings a link configuration line asked for,
// and runs one worker thread, the watcher, which hands every byte received to
// the owner window and writes the text the owner queues.
//
// States and transitions:
//   Unopened        construction: no port, events or buffer; no watcher.
//   Open failed     Open returned FALSE (port missing or held by another
//                   program): events and buffer made, m_hPort INVALID_HANDLE_VALUE.
//   Open            Open returned TRUE: the port is open, configured as far as
//                   its steps succeeded (failures were reported), purged.
//   Watching        StartWatcher: m_bWatcherAlive is raised before the thread
//                   starts; the watcher serves port events and queued writes.
//   Stop requested  SignalShutdown, or the stop loop of Open or the destructor:
//                   m_hStopRequest set; the watcher stops at its next wait or
//                   between two reads.
//   Closed          the watcher closed the port, cleared m_hPort and lowered
//                   m_bWatcherAlive, then ended. Also reached when the device
//                   goes away: reported once, then WM_PORT_CLOSED to the owner.
// Open may be called in every state: it first makes a running watcher stop
// (delivering the owner notifications the watcher is waiting on meanwhile),
// then goes to Open or Open failed. The destructor may be called in every
// state; it stops a watcher the same way and releases everything.
//
// Threads: the owner's thread calls the public operations; the watcher runs
// WatcherThread, ReadAvailable, WritePending and FinishWrite. A write goes from
// the owner's thread itself when the port is idle for writing (QueueWrite). A
// write the port takes over time is left pending and the watcher goes on
// serving the port's input and the stop request meanwhile; its completion
// wakes the watcher. m_sync serialises the use of the port between Open and
// the watcher's reads and writes; queued text passes through its own small
// lock; no notification is sent while either is held.
//
// Write queue bound: texts queued and not yet written hold at most about
// kWriteQueueLimit bytes when the owner keeps to IsWriteQueueFull: once that
// has said "full", WM_PORT_TXROOM tells the owner when the queue has drained
// to kWriteQueueResume bytes. Closing the port (SignalShutdown, the watcher's
// end, Open) drops what is queued at once.
// Reports of failed port operations are message boxes titled "Application
// Error"; from the watcher they do not wait for the operator.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "link/link_limits.h"
#include "platform/core/win_types.h"
#include "platform/core/wnd.h"
#include "platform/kernel/comm.h"
#include "platform/kernel/sync.h"
#include "server/port_messages.h"

// The engine's numbers, in one place.
namespace commport {
// Every read and write time-out of the port (ms, and ms per byte for the multipliers).
inline constexpr DWORD kPortTimeoutMs = 1000;
// The event character: its arrival raises EV_RXFLAG.
inline constexpr char kEventCharacter = 'q';
// Most bytes taken by one read and handed on in one WM_PORT_RXCHAR.
inline constexpr DWORD kReadBatchSize = 16384;
// Least size of the write buffer, whatever capacity Open is given: queued
// texts are joined into it, so that a stream goes out in few large writes.
inline constexpr int kMinWriteBufferSize = 65536;
// Room of a report: 199 characters and the terminating zero; longer ones are cut.
inline constexpr int kReportTextSize = 200;
// Exit code of the watcher thread.
inline constexpr UINT kWatcherExitCode = 100;
// Everything PurgeComm can abandon and empty.
inline constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// How long the owner's stop loop waits between two looks at the watcher (ms).
inline constexpr DWORD kStopPollMs = 1;
// Bytes of queued text at which IsWriteQueueFull says "full": the owner then
// stops taking text from the network until WM_PORT_TXROOM, so a device slower
// than its senders pushes back on them instead of filling memory.
inline constexpr std::size_t kWriteQueueLimit = 1024 * 1024;
// Queued bytes at or under which the owner is told there is room again.
inline constexpr std::size_t kWriteQueueResume = kWriteQueueLimit / 2;
}  // namespace commport

class CCommPort {
public:
    CCommPort();
    virtual ~CCommPort();
    CCommPort(const CCommPort&) = delete;
    CCommPort& operator=(const CCommPort&) = delete;

    // Opens COM<portNumber> with "baud=.. parity=.. data=.. stop=.." and the
    // event mask, and makes a write buffer of `writeCapacity` bytes. FALSE when
    // the port cannot be opened (missing or held by another program); TRUE
    // otherwise, also when a later configuration step failed and was reported.
    BOOL Open(CWnd* owner, int portNumber, int baudRate, char parity, int dataBits, int stopBits,
              DWORD eventMask, int writeCapacity);
    // Starts the watcher; TRUE when the thread was made. FALSE without an open
    // port (never opened, open failed, or closed by a watcher).
    BOOL StartWatcher();
    // Queues bytes to be written to the port, after everything queued before;
    // wakes the watcher. Any length, any byte values; returns without waiting
    // for the port. With nothing queued or being written, the text is written
    // at once from the calling thread (and WM_PORT_TXDONE sent from it).
    void QueueWrite(const char* data, int length);
    // Queues a zero-terminated text (without its zero).
    void QueueWrite(const char* text);
    // TRUE when the texts queued and not yet written reach kWriteQueueLimit;
    // the owner is then sent WM_PORT_TXROOM once the queue has drained to
    // kWriteQueueResume (unless the queue is dropped first, by a close).
    BOOL IsWriteQueueFull();
    // Asks the watcher to close the port and end; returns at once. Text still
    // queued is dropped now.
    void SignalShutdown();

    // The watcher thread's procedure; its parameter is the engine.
    static UINT WatcherThread(LPVOID param);
    // Reads the bytes waiting in the driver and hands them on.
    static void ReadAvailable(CCommPort* port, COMSTAT status);
    // Writes the next piece of queued text.
    static void WritePending(CCommPort* port);
    // Takes the outcome of a write that the port finished over time.
    static void FinishWrite(CCommPort* port);

    // Shows the report for a failed step, with the calling thread's last error.
    void ReportError(const char* operation);

private:
    // The watcher's end: closes the port and ends the thread. When the device
    // went away, the owner is told with WM_PORT_CLOSED.
    [[noreturn]] static void EndWatcher(CCommPort* port, bool deviceGone);
    // Waits, on the owner's thread, until no watcher runs; delivers the
    // notifications a watcher may be waiting on meanwhile.
    void StopWatcher();
    // QueueWrite's own write, when nothing is queued or being written: from
    // the calling thread; a write the port cannot finish at once, or a failed
    // one, is left to the watcher.
    void WriteDirect(const char* data, int length);
    // Moves queued bytes into the write buffer; false when nothing was queued.
    // Sets `roomAgain` when an owner waiting for room may now be told.
    bool TakeQueuedText(bool& roomAgain);
    // Drops every queued text (the write buffer is left to its writer).
    void DropQueuedText();
    // Counts `count` bytes written, gives up the write buffer, tells the owner
    // the attempt ended, and asks for the next write when more is waiting.
    static void EndWriteAttempt(CCommPort* port, DWORD count);
    // A write of the owner's is waiting, or one the port took over time has ended.
    bool WriteWorkDue();
    bool StopRequested() const;
    // Replaces `event` with a new manual-reset event, releasing the old one.
    static void RenewEvent(HANDLE& event);

    DWORD m_nWriteLength;                // bytes in the write buffer (0 when it holds none)
    HANDLE m_hPort;                      // the open port; null when there is none
    CRITICAL_SECTION m_sync;             // serialises the use of the port (made ready at construction)
    std::atomic<BOOL> m_bWatcherAlive;   // TRUE from StartWatcher until the watcher has closed the port
    HANDLE m_hWriteRequest;              // set by QueueWrite; wakes the watcher to write
    HANDLE m_hStopRequest;               // set to make the watcher close the port and end
    HANDLE m_waitSet[4];                 // [0] stop request, [1] port event, [2] write request,
                                         // [3] write completion (waited on only while a write is pending)
    OVERLAPPED m_overlapped;             // the port-event wait and the reads; its event is m_waitSet[1]
    OVERLAPPED m_writeOverlapped;        // the writes, with an event of their own
    COMMTIMEOUTS m_timeouts;
    DCB m_portState;
    CWnd* m_pNotifyWnd;                  // the owner window; not owned
    int m_nPortNumber;
    char* m_pWriteData;                  // the write buffer of m_nWriteCapacity bytes; owned
    int m_nWriteCapacity;

    DWORD m_nWriteDone;                  // bytes of the write buffer already written
    HWND m_hNotifyWnd;                   // the owner's handle, taken on the owner's thread at StartWatcher
    std::mutex m_queueLock;              // guards the members below; never held with m_sync
    std::deque<std::string> m_writeQueue;  // texts queued and not yet moved into the write buffer
    std::size_t m_nQueuedBytes = 0;      // bytes in m_writeQueue
    bool m_bRoomWanted = false;          // IsWriteQueueFull said "full": WM_PORT_TXROOM is owed
    bool m_bWriterBusy = false;          // a thread owns the write buffer and the write record
    bool m_bWriteInFlight = false;       // a write is pending in the port; the watcher takes its end
    bool m_bWatcherStarted = false;      // the watcher has purged the port: QueueWrite may write itself
};
