// CCommPort: the serial port engine. It opens one serial port ("COMn") with
// overlapped I/O and the line settings a link configuration line asked for,
// and runs one worker thread, the watcher, which hands every byte received to
// the owner window and writes the text the owner queues.
//
// States (PortState, in m_state; SetState is the one place it changes, and
// refuses any move not listed here):
//   Unopened    construction: no port, events or buffer; no watcher.
//   OpenFailed  Open returned FALSE (port missing or held by another program).
//   Open        Open returned TRUE: the port is open, configured as far as its
//               steps succeeded (failures were reported), purged; no watcher.
//   Starting    StartWatcher, before the thread exists: texts are queued for
//               the watcher, which purges the port as it starts.
//   Watching    the watcher has purged the port and serves its events and the
//               queued writes; QueueWrite may write at once itself.
//   Stopping    a stop was asked for (SignalShutdown, or the stop loop of Open
//               or the destructor): the watcher ends at its next wait or
//               between two reads.
//   Closed      the watcher closed the port and ended. Also reached when the
//               device goes away: reported once, then WM_PORT_CLOSED.
// Moves: Unopened/OpenFailed/Open/Closed -> Open or OpenFailed (Open);
// Open -> Starting (StartWatcher) -> Watching (the watcher) or back to Open
// (no thread); Starting/Watching -> Stopping; Starting/Watching/Stopping ->
// Closed (the watcher's end). Open and the destructor may be called in every
// state: they first make a running watcher stop (delivering the owner
// notifications the watcher is waiting on meanwhile).
//
// Threads: the owner's thread calls the public operations; the watcher runs
// WatcherThread, ReadAvailable, WritePending and FinishWrite. A write goes from
// the owner's thread itself when the port is idle for writing (QueueWrite). A
// write the port takes over time is left pending and the watcher goes on
// serving the port's input and the stop request meanwhile; its completion
// wakes the watcher. m_sync serialises the use of the port between Open and
// the watcher's reads and writes; queued text and the writer's state
// (WriteState) pass through their own small lock; no notification is sent
// while either is held.
//
// The owner is told only what it takes: WM_PORT_RXCHAR (bytes read),
// WM_PORT_CLOSED (the device went away) and WM_PORT_TXROOM (see below).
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

#include "link/link_config.h"
#include "platform/core/thread_queue.h"
#include "platform/core/win_types.h"
#include "platform/core/wnd.h"
#include "platform/kernel/comm.h"
#include "platform/kernel/sync.h"
#include "server/engine_limits.h"
#include "server/port_messages.h"

// A port's settings as a link configuration line gives them.
struct LinkSettings {
    int baudRate;
    char parity;
    int dataBits;
    int stopBits;
};
// Sets the rate, parity, data and stop bits of `state` from `settings`
// through their settings text ("baud=%d parity=%c data=%d stop=%d"). FALSE,
// `state` unchanged, when the text would not fit its buffer or the port
// functions refuse it (the last error says why).
BOOL BuildLinkState(const LinkSettings& settings, DCB* state);

class CCommPort {
public:
    CCommPort();
    virtual ~CCommPort();
    CCommPort(const CCommPort&) = delete;
    CCommPort& operator=(const CCommPort&) = delete;

    enum class PortState { Unopened, OpenFailed, Open, Starting, Watching, Stopping, Closed };

    // Opens COM<portNumber> with "baud=.. parity=.. data=.. stop=.." and the
    // event mask, and makes a write buffer of `writeCapacity` bytes (at least
    // one). FALSE when
    // the port cannot be opened (missing or held by another program); TRUE
    // otherwise, also when a later configuration step failed and was reported.
    BOOL Open(CWnd* owner, int portNumber, int baudRate, char parity, int dataBits, int stopBits, DWORD eventMask,
              int writeCapacity);
    // Starts the watcher; TRUE when the thread was made. FALSE without an open
    // port (never opened, open failed, or closed by a watcher).
    BOOL StartWatcher();
    // Queues bytes to be written to the port, after everything queued before;
    // wakes the watcher. Any length, any byte values; returns without waiting
    // for the port. With nothing queued or being written, the text is written
    // at once from the calling thread. An empty text writes nothing.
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

    PortState State() const { return m_state.load(); }
    // The n of the COMn last opened (0 before any Open).
    int PortNumber() const { return m_nPortNumber; }
    // Counts the Opens: WM_PORT_CLOSED names the opening it ends, so that one
    // that arrives after a reopen is known to be old.
    WPARAM Opening() const { return m_nOpening; }

    // Live line control, for clients that set the line as they go (RFC 2217):
    // from the owner's thread, while the watcher runs. Each changes the open
    // port in place, under m_sync: no reopen, no purge, the write queue and
    // the watcher untouched, no byte lost or reordered. Each returns FALSE,
    // changing nothing, without an open port or when the device refuses; no
    // report is shown (the client is answered with what is in effect).
    struct LineSettings {
        DWORD baudRate = 0;
        BYTE dataBits = 8;
        BYTE parity = NOPARITY;      // NOPARITY .. SPACEPARITY
        BYTE stopBits = ONESTOPBIT;  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    };
    enum class FlowControl { None, XonXoff, RtsCts };
    // The settings as last set (Open or SetLineSettings): what was asked for,
    // which a device that holds less (a pseudo-terminal) does not report back.
    LineSettings CurrentLineSettings() const;
    BOOL SetLineSettings(const LineSettings& settings);
    FlowControl CurrentFlowControl() const;
    BOOL SetFlowControl(FlowControl flow);
    // SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK or CLRBREAK; the state is kept
    // for later settings changes, which leave the lines as they are.
    BOOL EscapeFunction(DWORD function);
    bool DtrOn() const;
    bool RtsOn() const;
    bool BreakOn() const { return m_bBreakOn; }
    // The modem input lines (MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON).
    BOOL ModemStatus(DWORD* status);
    // Drops what the device and the engine hold on the way in (the device's
    // and the port's input buffers) or on the way out (the queue, the rest
    // of the write buffer, the device's output buffer).
    void PurgeInput();
    void PurgeOutput();
    // Back to the settings, flow control and DTR / RTS of the last Open, break off.
    BOOL RestoreOpenSettings();
    // The line as it stands (settings, flow control, DTR, RTS), to be set
    // again on a reopened port (a device that came back).
    struct LineState {
        LineSettings settings;
        FlowControl flow = FlowControl::None;
        bool dtr = true;
        bool rts = true;
    };
    LineState CurrentLineState() const;
    void ApplyLineState(const LineState& state);

    // The watcher thread's procedure; its parameter is the engine.
    static UINT WatcherThread(LPVOID param);
    // The watcher's steps. Each returns false when the device has gone away
    // (reported already): the watcher then ends.
    // Reads the bytes waiting in the driver and hands them on; `status` is
    // the port's status when the caller has just read it (else empty).
    static bool ReadAvailable(CCommPort* port, COMSTAT status);
    // Writes the next piece of queued text.
    static bool WritePending(CCommPort* port);
    // Takes the outcome of a write that the port finished over time.
    static bool FinishWrite(CCommPort* port);

    // Shows the report for a failed step, with the calling thread's last error.
    void ReportError(const char* operation);

private:
    // Who owns the write buffer and the write record.
    enum class WriteState {
        Idle,      // nobody: the next writer may take them
        Writing,   // a thread is writing (the owner's, directly, or the watcher)
        InFlight,  // a write is pending in the port; the watcher takes its end
    };

    // The one place the state changes: moves to `next` when the moves listed
    // at the class allow it from the present state; false (nothing changed)
    // when they do not.
    bool SetState(PortState next);
    bool WatcherRuns() const;
    // The watcher's loop: serves the port until a stop is asked for (false)
    // or the device goes away (true).
    static bool Watch(CCommPort* port);
    // The watcher's end: closes the port and marks the engine Closed. When the
    // device went away, the owner is told with WM_PORT_CLOSED.
    static void EndWatcher(CCommPort* port, bool deviceGone);
    // Waits, on the owner's thread, until no watcher runs; delivers the
    // notifications a watcher may be waiting on meanwhile, and sleeps
    // otherwise until the watcher's end wakes it.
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
    // Counts `count` bytes written, gives up the write buffer, and asks for the
    // next write when more is waiting.
    static void EndWriteAttempt(CCommPort* port, DWORD count);
    // Sets the open port to `wanted` and keeps it as the settings in effect.
    BOOL ApplyPortState(DCB& wanted);
    // Open's steps: fresh events and the watcher's wait set; the owner and an
    // empty write buffer of `writeCapacity` bytes (at least one), the queue
    // dropped; the port's handle (under m_sync), false when it does not open.
    void RenewEvents();
    void ResetWriter(CWnd* owner, int writeCapacity);
    bool OpenHandle(int portNumber);
    // Open's configuration of the new handle, under m_sync: null when every
    // step succeeded, else the step that failed (the last error says why).
    const char* ConfigurePort(DWORD eventMask, const LinkSettings& settings);
    // A write of the owner's is waiting, or one the port took over time has ended.
    bool WriteWorkDue();
    bool StopRequested() const;
    // Keeps the calling (owner's) thread, and so the threads it starts, on the processor it runs on now.
    static void KeepBesideTheWatcher();
    // Replaces `event` with a new manual-reset event, releasing the old one.
    static void RenewEvent(HANDLE& event);

    std::atomic<PortState> m_state{PortState::Unopened};
    DWORD m_nWriteLength;          // bytes in the write buffer (0 when it holds none)
    HANDLE m_hPort;                // the open port; null when there is none
    CRITICAL_SECTION m_sync;       // serialises the use of the port (made ready at construction)
    HANDLE m_hWriteRequest;        // set by QueueWrite; wakes the watcher to write
    HANDLE m_hStopRequest;         // set to make the watcher close the port and end
    HANDLE m_waitSet[4];           // [0] stop request, [1] port event, [2] write request,
                                   // [3] write completion (waited on only while a write is pending)
    OVERLAPPED m_overlapped;       // the port-event wait and the reads; its event is m_waitSet[1]
    OVERLAPPED m_writeOverlapped;  // the writes, with an event of their own
    COMMTIMEOUTS m_timeouts;
    DCB m_portState;  // the settings as last set, on the owner's thread only
    DCB m_openState;  // the settings the last Open set
    bool m_bBreakOn = false;
    CWnd* m_pNotifyWnd;  // the owner window; not owned
    int m_nPortNumber;
    WPARAM m_nOpening = 0;  // the number of Opens so far (owner's thread; read by the watcher it starts)
    char* m_pWriteData;     // the write buffer of m_nWriteCapacity bytes; owned
    int m_nWriteCapacity;

    DWORD m_nWriteDone;                      // bytes of the write buffer already written
    HWND m_hNotifyWnd;                       // the owner's handle, taken on the owner's thread at StartWatcher
    platform::ThreadQueuePtr m_ownerThread;  // the owner's thread, taken with it: woken at the watcher's end
    std::mutex m_queueLock;                  // guards the members below; never held with m_sync
    std::deque<std::string> m_writeQueue;    // texts queued and not yet moved into the write buffer
    std::size_t m_nQueuedBytes = 0;          // bytes in m_writeQueue
    bool m_bRoomWanted = false;              // IsWriteQueueFull said "full": WM_PORT_TXROOM is owed
    WriteState m_writeState = WriteState::Idle;
};

// Opens `port` for a configuration line that parsed Complete: its port number
// and settings, with the bridge's event mask and write buffer.
BOOL OpenPortForLink(CCommPort& port, CWnd* owner, const linkproto::LinkConfig& config);
