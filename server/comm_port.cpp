#include "server/comm_port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "link/link_config.h"
#include "platform/core/last_error.h"
#include "platform/core/message_box.h"
#include "platform/core/thread_queue.h"
#include "platform/kernel/errors.h"
#include "platform/kernel/threads.h"

using namespace commport;

CCommPort::CCommPort()
    : m_nWriteLength(0),
      m_hPort(nullptr),
      m_hWriteRequest(nullptr),
      m_hStopRequest(nullptr),
      m_waitSet{nullptr, nullptr, nullptr, nullptr},
      m_overlapped{},
      m_writeOverlapped{},
      m_timeouts{},
      m_portState{},
      m_openState{},
      m_pNotifyWnd(nullptr),
      m_nPortNumber(0),
      m_pWriteData(nullptr),
      m_nWriteCapacity(0),
      m_nWriteDone(0),
      m_hNotifyWnd(nullptr) {
    InitializeCriticalSection(&m_sync);
}

CCommPort::~CCommPort() {
    SetEvent(m_hStopRequest);
    StopWatcher();
    // No watcher runs: what it used is ours to release. A port opened but
    // never watched is still open.
    if (m_hPort && m_hPort != INVALID_HANDLE_VALUE) CloseHandle(m_hPort);
    CloseHandle(m_overlapped.hEvent);
    CloseHandle(m_writeOverlapped.hEvent);
    CloseHandle(m_hWriteRequest);
    CloseHandle(m_hStopRequest);
    DeleteCriticalSection(&m_sync);
    delete[] m_pWriteData;
}

bool CCommPort::SetState(PortState next) {
    auto allowed = [next](PortState from) {
        switch (next) {
        case PortState::Open:
        case PortState::OpenFailed:
            return from == PortState::Unopened || from == PortState::OpenFailed || from == PortState::Open ||
                   from == PortState::Closed;
        case PortState::Starting: return from == PortState::Open;
        case PortState::Watching: return from == PortState::Starting;
        case PortState::Stopping: return from == PortState::Starting || from == PortState::Watching;
        case PortState::Closed:
            return from == PortState::Starting || from == PortState::Watching || from == PortState::Stopping;
        case PortState::Unopened: return false;
        }
        return false;
    };
    // The owner's thread and the watcher both move the state (a stop asked
    // for races with the watcher's start and end): one atomic step each.
    PortState current = m_state.load();
    do {
        if (current == next) return true;
        if (!allowed(current)) return false;
    } while (!m_state.compare_exchange_weak(current, next));
    return true;
}

bool CCommPort::WatcherRuns() const {
    const PortState state = m_state.load();
    return state == PortState::Starting || state == PortState::Watching || state == PortState::Stopping;
}

void CCommPort::StopWatcher() {
    if (!WatcherRuns()) return;
    // A stop asked for while the watcher starts stays (Starting -> Stopping).
    SetState(PortState::Stopping);
    SetEvent(m_hStopRequest);
    // The watcher may be waiting for this thread to handle a notification (a
    // SendMessage): it is run, so that the watcher can see the stop. The
    // watcher's end wakes this thread (EndWatcher).
    platform::RunSentTasksUntil([this] { return !WatcherRuns(); });
}

void CCommPort::KeepBesideTheWatcher() {
    // The watcher hands every batch to this thread and waits until it has been
    // handled: the two take turns and never run at once. On one processor each
    // hand-off is a switch there, instead of waking another processor, which
    // costs several times more. The threads started from here on (the watcher,
    // the port's own I/O thread) start on the same processor.
    const DWORD processor = GetCurrentProcessorNumber();
    if (processor < MAXIMUM_PROCESSORS) SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor);
}

void CCommPort::RenewEvent(HANDLE& event) {
    if (event) {
        ResetEvent(event);
        CloseHandle(event);
    }
    event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

BOOL CCommPort::Open(CWnd* owner, int portNumber, int baudRate, char parity, int dataBits, int stopBits,
                     DWORD eventMask, int writeCapacity) {
    // No watcher may run while the port and its events are replaced.
    StopWatcher();
    RenewEvents();
    ResetWriter(owner, writeCapacity);
    m_nPortNumber = portNumber;
    ++m_nOpening;
    KeepBesideTheWatcher();

    EnterCriticalSection(&m_sync);
    if (!OpenHandle(portNumber)) {
        LeaveCriticalSection(&m_sync);
        SetState(PortState::OpenFailed);
        return FALSE;
    }
    // Configure: a failed step skips the rest; it is reported once the
    // engine is whole again and holds no lock (the report's box runs the
    // window's loop, and a client's line may come in meanwhile).
    const char* failedStep = ConfigurePort(eventMask, LinkSettings{baudRate, parity, dataBits, stopBits});
    const DWORD failure = GetLastError();
    m_openState = m_portState;
    m_bBreakOn = false;
    // Whatever the configuration gave, the port starts empty.
    PurgeComm(m_hPort, kPurgeAll);
    LeaveCriticalSection(&m_sync);

    SetState(PortState::Open);
    if (failedStep) {
        SetLastError(failure);
        ReportError(failedStep);
    }
    return TRUE;
}

void CCommPort::RenewEvents() {
    RenewEvent(m_overlapped.hEvent);
    RenewEvent(m_writeOverlapped.hEvent);
    RenewEvent(m_hWriteRequest);
    RenewEvent(m_hStopRequest);
    m_waitSet[0] = m_hStopRequest;
    m_waitSet[1] = m_overlapped.hEvent;
    m_waitSet[2] = m_hWriteRequest;
    m_waitSet[3] = m_writeOverlapped.hEvent;
}

void CCommPort::ResetWriter(CWnd* owner, int writeCapacity) {
    // Text queued for the previous port is dropped.
    m_pNotifyWnd = owner;
    // Reports of the open itself already name the owner (its bridge).
    m_hNotifyWnd = owner ? owner->GetSafeHwnd() : nullptr;
    delete[] m_pWriteData;
    m_nWriteCapacity = std::max(writeCapacity, 1);
    m_pWriteData = new char[static_cast<size_t>(m_nWriteCapacity)];
    m_nWriteLength = 0;
    m_nWriteDone = 0;
    DropQueuedText();
    std::lock_guard lock(m_queueLock);
    m_writeState = WriteState::Idle;
}

bool CCommPort::OpenHandle(int portNumber) {
    if (m_hPort) {
        CloseHandle(m_hPort);
        m_hPort = nullptr;
    }
    char portName[kPortNameSize];
    std::snprintf(portName, sizeof portName, kPortNameFormat, portNumber);
    m_hPort =
        CreateFileA(portName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    return m_hPort != INVALID_HANDLE_VALUE;
}

const char* CCommPort::ConfigurePort(DWORD eventMask, const LinkSettings& settings) {
    m_timeouts.ReadIntervalTimeout = kPortTimeoutMs;
    m_timeouts.ReadTotalTimeoutMultiplier = kPortTimeoutMs;
    m_timeouts.ReadTotalTimeoutConstant = kPortTimeoutMs;
    m_timeouts.WriteTotalTimeoutMultiplier = kPortTimeoutMs;
    m_timeouts.WriteTotalTimeoutConstant = kPortTimeoutMs;
    if (!SetCommTimeouts(m_hPort, &m_timeouts)) return "SetCommTimeouts()";
    if (!SetCommMask(m_hPort, eventMask)) return "SetCommMask()";
    if (!GetCommState(m_hPort, &m_portState)) return "GetCommState()";
    m_portState.fRtsControl = RTS_CONTROL_ENABLE;
    // The port carries any bytes: software flow control, which a device may
    // report as its default, would swallow every 0x11 and 0x13.
    m_portState.fOutX = FALSE;
    m_portState.fInX = FALSE;
    if (!BuildLinkState(settings, &m_portState)) return "BuildCommDCB()";
    if (!SetCommState(m_hPort, &m_portState)) return "SetCommState()";
    return nullptr;
}

BOOL BuildLinkState(const LinkSettings& settings, DCB* state) {
    char text[linkproto::kSettingsTextSize];
    const int length = linkproto::FormatSettingsText(text, sizeof text, settings.baudRate, settings.parity,
                                                     settings.dataBits, settings.stopBits);
    // A settings text that would not fit its buffer is not cut: it is refused.
    if (length < 0 || length >= static_cast<int>(sizeof text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return BuildCommDCB(text, state);
}

BOOL CCommPort::StartWatcher() {
    // A watcher needs an open port and the events Open made; without them it
    // could only fail on every pass.
    if (m_state.load() != PortState::Open || !m_hPort || m_hPort == INVALID_HANDLE_VALUE) return FALSE;
    m_hNotifyWnd = m_pNotifyWnd ? m_pNotifyWnd->GetSafeHwnd() : nullptr;
    m_ownerThread = platform::CurrentThreadQueue();
    // Starting before the thread exists, so that a stop asked for at once waits for it.
    SetState(PortState::Starting);
    if (!AfxBeginThread(&CCommPort::WatcherThread, this, THREAD_PRIORITY_NORMAL, 0, 0, nullptr)) {
        SetState(PortState::Open);
        return FALSE;
    }
    return TRUE;
}

void CCommPort::QueueWrite(const char* data, int length) {
    if (!data || length <= 0) return;  // nothing to write
    bool direct = false;
    bool wake = false;
    {
        std::lock_guard lock(m_queueLock);
        // A writer at work takes what is queued behind its text when it is
        // done: waking the watcher now would only wake it for nothing.
        wake = m_writeState == WriteState::Idle;
        // Nothing queued and nothing being written: the text goes to the port
        // from this thread at once, without first waking the watcher. That
        // saves one thread hand-off on every short message. Before the
        // watcher has purged the port, a text written now would be purged.
        direct = length <= m_nWriteCapacity && m_state.load() == PortState::Watching &&
                 m_writeState == WriteState::Idle && m_writeQueue.empty() && m_nWriteDone >= m_nWriteLength;
        if (direct) {
            m_writeState = WriteState::Writing;
        } else {
            m_writeQueue.emplace_back(data, static_cast<size_t>(length));
            m_nQueuedBytes += static_cast<size_t>(length);
        }
    }
    if (direct) {
        WriteDirect(data, length);
    } else if (wake) {
        SetEvent(m_hWriteRequest);
    }
}

void CCommPort::WriteDirect(const char* data, int length) {
    std::memcpy(m_pWriteData, data, static_cast<size_t>(length));
    m_nWriteLength = static_cast<DWORD>(length);
    m_nWriteDone = 0;
    enum class Outcome { Written, Pending, LeftToWatcher } outcome = Outcome::LeftToWatcher;
    EnterCriticalSection(&m_sync);
    // The watcher clears m_hPort under m_sync when it closes the port.
    if (m_hPort) {
        m_writeOverlapped.Offset = 0;
        m_writeOverlapped.OffsetHigh = 0;
        DWORD count = 0;
        if (WriteFile(m_hPort, m_pWriteData, m_nWriteLength, &count, &m_writeOverlapped)) {
            m_nWriteDone = count;
            outcome = Outcome::Written;
        } else if (GetLastError() == ERROR_IO_PENDING) {
            outcome = Outcome::Pending;
        }
    }
    LeaveCriticalSection(&m_sync);

    bool more = false;
    {
        std::lock_guard lock(m_queueLock);
        // Pending: the port takes the text over time and the watcher takes
        // its end (woken below, it adds the write's completion to its wait).
        m_writeState = outcome == Outcome::Pending ? WriteState::InFlight : WriteState::Idle;
        // A failed attempt wrote nothing: the watcher writes the whole text
        // again and reports what fails then, as for any write of its own.
        more = outcome != Outcome::Written || m_nWriteDone < m_nWriteLength || !m_writeQueue.empty();
    }
    if (more) SetEvent(m_hWriteRequest);
}

BOOL CCommPort::IsWriteQueueFull() {
    std::lock_guard lock(m_queueLock);
    if (m_nQueuedBytes < kWriteQueueLimit) return FALSE;
    m_bRoomWanted = true;
    return TRUE;
}

void CCommPort::DropQueuedText() {
    std::deque<std::string> dropped;
    {
        std::lock_guard lock(m_queueLock);
        dropped.swap(m_writeQueue);
        m_nQueuedBytes = 0;
        m_bRoomWanted = false;
    }
    // `dropped` frees the texts here, outside the lock.
}

void CCommPort::QueueWrite(const char* text) { QueueWrite(text, text ? static_cast<int>(std::strlen(text)) : 0); }

void CCommPort::SignalShutdown() {
    SetState(PortState::Stopping);  // only a running watcher has anything to stop
    SetEvent(m_hStopRequest);
    DropQueuedText();
}

bool CCommPort::StopRequested() const { return WaitForSingleObject(m_hStopRequest, 0) == WAIT_OBJECT_0; }

void CCommPort::EndWatcher(CCommPort* port, bool deviceGone) {
    // Nothing writes queued text after this; it is dropped now, not at the next Open.
    port->DropQueuedText();
    // Under m_sync: the owner's thread may be about to write to the port.
    EnterCriticalSection(&port->m_sync);
    CloseHandle(port->m_hPort);
    port->m_hPort = nullptr;
    LeaveCriticalSection(&port->m_sync);
    // Once Closed, the engine may be reopened or destroyed at once: nothing
    // of it is touched after this.
    const HWND owner = port->m_hNotifyWnd;
    const LPARAM portNumber = port->m_nPortNumber;
    const WPARAM opening = port->m_nOpening;
    const platform::ThreadQueuePtr ownerThread = port->m_ownerThread;
    port->SetState(PortState::Closed);
    // An owner waiting for this end (StopWatcher) looks again.
    platform::WakeThread(ownerThread);
    if (deviceGone) SendMessageA(owner, WM_PORT_CLOSED, opening, portNumber);
}

UINT CCommPort::WatcherThread(LPVOID param) {
    CCommPort* port = static_cast<CCommPort*>(param);
    if (port->m_hPort) PurgeComm(port->m_hPort, kPurgeAll);
    // Written before this point, a text would have been purged: until now
    // every text was queued for the watcher. (A stop asked for meanwhile
    // stays: the loop sees it at its first wait.)
    port->SetState(PortState::Watching);
    const bool deviceGone = Watch(port);
    EndWatcher(port, deviceGone);
    return kWatcherExitCode;
}

bool CCommPort::Watch(CCommPort* port) {
    // The port fills this in when a pending wait completes, possibly passes
    // later: it lives as long as the watcher (which closes the port before it
    // ends). It is never read; the mask decides what a wake does.
    DWORD eventWord = 0;
    for (;;) {
        // Pass: arm the port-event wait (or find the earlier one still pending).
        COMSTAT status{};
        DWORD errors = 0;
        if (WaitCommEvent(port->m_hPort, &eventWord, &port->m_overlapped)) {
            if (!ClearCommError(port->m_hPort, &errors, &status)) {
                if (GetLastError() == ERROR_DEVICE_NOT_CONNECTED) {
                    port->ReportError("ClearCommError()");
                    return true;
                }
            } else if (status.cbInQue == 0) {
                continue;
            }
        } else {
            const DWORD code = GetLastError();
            if (code == ERROR_DEVICE_NOT_CONNECTED) {
                port->ReportError("WaitCommEvent()");
                return true;
            }
            if (code != ERROR_INVALID_PARAMETER && code != ERROR_IO_PENDING) port->ReportError("WaitCommEvent()");
        }

        bool writing = false;
        {
            std::lock_guard lock(port->m_queueLock);
            writing = port->m_writeState == WriteState::InFlight;
        }
        bool deviceThere = true;
        switch (WaitForMultipleObjects(writing ? 4 : 3, port->m_waitSet, FALSE, INFINITE)) {
        case WAIT_OBJECT_0: return false;  // a stop was asked for
        case WAIT_OBJECT_0 + 1: {
            DWORD mask = 0;
            GetCommMask(port->m_hPort, &mask);
            if (mask & EV_RXCHAR) deviceThere = ReadAvailable(port, status);
            // Text queued meanwhile, or a write that has ended, is served now,
            // so that a steady stream of received bytes cannot hold writes back.
            if (deviceThere && writing && WaitForSingleObject(port->m_writeOverlapped.hEvent, 0) == WAIT_OBJECT_0)
                deviceThere = FinishWrite(port);
            if (deviceThere && WaitForSingleObject(port->m_hWriteRequest, 0) == WAIT_OBJECT_0)
                deviceThere = WritePending(port);
            break;
        }
        case WAIT_OBJECT_0 + 2: deviceThere = WritePending(port); break;
        case WAIT_OBJECT_0 + 3: deviceThere = FinishWrite(port); break;
        default: break;
        }
        if (!deviceThere) return true;
    }
}

bool CCommPort::ReadAvailable(CCommPort* port, COMSTAT status) {
    DWORD errors = 0;
    bool gone = false;
    auto refreshStatus = [&] {
        EnterCriticalSection(&port->m_sync);
        const BOOL ok = ClearCommError(port->m_hPort, &errors, &status);
        const DWORD code = GetLastError();
        LeaveCriticalSection(&port->m_sync);
        if (!ok && code == ERROR_DEVICE_NOT_CONNECTED) {
            // Every byte that came before has been read and handed on.
            SetLastError(code);
            port->ReportError("ClearCommError()");
            gone = true;
        }
        return ok;
    };

    BYTE bytes[kReadBatchSize];
    // A status the pass has just read says what waits; otherwise it is asked now.
    if (status.cbInQue == 0 && (!refreshStatus() || status.cbInQue == 0)) return !gone;
    do {
        DWORD count = 0;
        bool lost = false;
        EnterCriticalSection(&port->m_sync);
        const DWORD wanted = std::min<DWORD>(status.cbInQue, kReadBatchSize);
        if (!ReadFile(port->m_hPort, bytes, wanted, &count, &port->m_overlapped)) {
            count = 0;
            if (GetLastError() != ERROR_IO_PENDING) {
                lost = GetLastError() == ERROR_DEVICE_NOT_CONNECTED;
                port->ReportError("ReadFile()");
            } else if (!GetOverlappedResult(port->m_hPort, &port->m_overlapped, &count, TRUE)) {
                count = 0;
                lost = GetLastError() == ERROR_DEVICE_NOT_CONNECTED;
                port->ReportError("GetOverlappedResult() in ReadFile()");
            }
        }
        LeaveCriticalSection(&port->m_sync);
        if (lost) return false;
        if (count == 0) {
            // A read that failed is not retried in this call; the next pass
            // finds the bytes still waiting.
            return true;
        }
        PortRxData data{bytes, count};
        SendMessageA(port->m_hNotifyWnd, WM_PORT_RXCHAR, reinterpret_cast<WPARAM>(&data), port->m_nPortNumber);
        // Between reads: a stop request, or write work, is served first.
        if (port->StopRequested() || port->WriteWorkDue()) return true;
    } while (refreshStatus() && status.cbInQue != 0);
    return !gone;
}

bool CCommPort::WriteWorkDue() {
    if (WaitForSingleObject(m_hWriteRequest, 0) == WAIT_OBJECT_0) return true;
    bool writing = false;
    {
        std::lock_guard lock(m_queueLock);
        writing = m_writeState == WriteState::InFlight;
    }
    return writing && WaitForSingleObject(m_writeOverlapped.hEvent, 0) == WAIT_OBJECT_0;
}

bool CCommPort::TakeQueuedText(bool& roomAgain) {
    std::lock_guard lock(m_queueLock);
    if (m_writeQueue.empty()) return false;
    // Join queued texts into the buffer, in order, as far as it has room.
    DWORD filled = 0;
    const DWORD capacity = static_cast<DWORD>(m_nWriteCapacity);
    while (!m_writeQueue.empty() && filled < capacity) {
        std::string& text = m_writeQueue.front();
        const DWORD step = std::min<DWORD>(capacity - filled, static_cast<DWORD>(text.size()));
        std::memcpy(m_pWriteData + filled, text.data(), step);
        filled += step;
        if (step == text.size()) {
            m_writeQueue.pop_front();
        } else {
            text.erase(0, step);
        }
    }
    m_nQueuedBytes -= filled;
    m_nWriteLength = filled;
    m_nWriteDone = 0;
    if (m_bRoomWanted && m_nQueuedBytes <= kWriteQueueResume) {
        m_bRoomWanted = false;
        roomAgain = true;
    }
    return true;
}

void CCommPort::EndWriteAttempt(CCommPort* port, DWORD count) {
    port->m_nWriteDone = std::min(port->m_nWriteDone + count, port->m_nWriteLength);
    bool more = false;
    {
        std::lock_guard lock(port->m_queueLock);
        port->m_writeState = WriteState::Idle;
        // More to write: the rest of this text, or texts queued behind it.
        more = port->m_nWriteDone < port->m_nWriteLength || !port->m_writeQueue.empty();
    }
    if (more) SetEvent(port->m_hWriteRequest);
}

bool CCommPort::WritePending(CCommPort* port) {
    ResetEvent(port->m_hWriteRequest);
    {
        std::lock_guard lock(port->m_queueLock);
        // The owner's thread is writing right now (it wakes the watcher again
        // if anything is left when it is done), or a write is pending in the
        // port (its completion wakes the watcher).
        if (port->m_writeState != WriteState::Idle) return true;
        port->m_writeState = WriteState::Writing;
    }
    // Continue a write that ended early, or take the next queued text.
    bool roomAgain = false;
    if (port->m_nWriteDone >= port->m_nWriteLength && !port->TakeQueuedText(roomAgain)) {
        std::lock_guard lock(port->m_queueLock);
        port->m_writeState = WriteState::Idle;
        if (!port->m_writeQueue.empty()) SetEvent(port->m_hWriteRequest);
        return true;
    }
    if (roomAgain) SendMessageA(port->m_hNotifyWnd, WM_PORT_TXROOM, 0, port->m_nPortNumber);

    enum class Outcome { Written, Pending, Failed } outcome = Outcome::Failed;
    bool lost = false;
    DWORD count = 0;
    EnterCriticalSection(&port->m_sync);
    OVERLAPPED& record = port->m_writeOverlapped;
    record.Offset = 0;
    record.OffsetHigh = 0;
    const DWORD remaining = port->m_nWriteLength - port->m_nWriteDone;
    if (WriteFile(port->m_hPort, port->m_pWriteData + port->m_nWriteDone, remaining, &count, &record)) {
        outcome = Outcome::Written;
    } else if (GetLastError() == ERROR_IO_PENDING) {
        outcome = Outcome::Pending;
    } else {
        lost = GetLastError() == ERROR_DEVICE_NOT_CONNECTED;
        port->ReportError("WriteFile()");
    }
    LeaveCriticalSection(&port->m_sync);
    if (lost) return false;

    if (outcome == Outcome::Pending) {
        // The watcher goes on serving input and the stop request; the
        // write's completion wakes it (FinishWrite).
        std::lock_guard lock(port->m_queueLock);
        port->m_writeState = WriteState::InFlight;
        return true;
    }
    // A failed write counts as ended; what it did not write is dropped.
    EndWriteAttempt(port, outcome == Outcome::Written ? count : remaining);
    return true;
}

bool CCommPort::FinishWrite(CCommPort* port) {
    DWORD count = 0;
    bool lost = false;
    EnterCriticalSection(&port->m_sync);
    if (!GetOverlappedResult(port->m_hPort, &port->m_writeOverlapped, &count, FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) {
            LeaveCriticalSection(&port->m_sync);
            return true;  // not ended after all: the completion wakes the watcher again
        }
        // The write counts as ended; what it did not write is dropped.
        lost = GetLastError() == ERROR_DEVICE_NOT_CONNECTED;
        if (lost) port->ReportError("WriteFile()");
        count = port->m_nWriteLength - port->m_nWriteDone;
    }
    // The completion has been taken: the event must not wake the watcher again.
    ResetEvent(port->m_writeOverlapped.hEvent);
    LeaveCriticalSection(&port->m_sync);
    if (lost) return false;
    EndWriteAttempt(port, count);
    return true;
}

void CCommPort::ReportError(const char* operation) {
    const DWORD code = GetLastError();
    char* systemText = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                                        LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&systemText), 0, nullptr);
    char unknown[40];
    if (length == 0 || !systemText)
        std::snprintf(unknown, sizeof unknown, "Error %lu.\r\n", static_cast<unsigned long>(code));

    char report[kReportTextSize];
    std::snprintf(report, sizeof report, "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n", operation,
                  length && systemText ? systemText : unknown, m_nPortNumber);
    MessageBoxA(m_hNotifyWnd, report, "Application Error", MB_OK | MB_ICONERROR);
    LocalFree(systemText);
}

BOOL OpenPortForLink(CCommPort& port, CWnd* owner, const linkproto::LinkConfig& config) {
    return port.Open(owner, config.portNumber, config.baudRate, config.parity, config.dataBits, config.stopBits,
                     kLinkEventMask, kLinkWriteBufferSize);
}
