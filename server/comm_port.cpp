#include "server/comm_port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "link/link_config.h"
#include "platform/core/last_error.h"
#include "platform/core/message_box.h"
#include "platform/kernel/errors.h"
#include "platform/kernel/threads.h"

using namespace commport;

CCommPort::CCommPort()
    : m_nWriteLength(0),
      m_hPort(nullptr),
      m_bWatcherAlive(FALSE),
      m_hWriteRequest(nullptr),
      m_hStopRequest(nullptr),
      m_waitSet{nullptr, nullptr, nullptr, nullptr},
      m_overlapped{},
      m_writeOverlapped{},
      m_timeouts{},
      m_portState{},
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

void CCommPort::StopWatcher() {
    while (m_bWatcherAlive) {
        SetEvent(m_hStopRequest);
        // The watcher may be waiting for this thread to handle a notification.
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        if (m_bWatcherAlive) Sleep(kStopPollMs);
    }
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

    // Fresh events, and the set the watcher waits on.
    RenewEvent(m_overlapped.hEvent);
    RenewEvent(m_writeOverlapped.hEvent);
    RenewEvent(m_hWriteRequest);
    RenewEvent(m_hStopRequest);
    m_waitSet[0] = m_hStopRequest;
    m_waitSet[1] = m_overlapped.hEvent;
    m_waitSet[2] = m_hWriteRequest;
    m_waitSet[3] = m_writeOverlapped.hEvent;

    // Owner and write buffer; text queued for the previous port is dropped.
    m_pNotifyWnd = owner;
    delete[] m_pWriteData;
    m_nWriteCapacity = std::max(writeCapacity, kMinWriteBufferSize);
    m_pWriteData = new char[static_cast<size_t>(m_nWriteCapacity)];
    m_nWriteLength = 0;
    m_nWriteDone = 0;
    DropQueuedText();
    {
        std::lock_guard lock(m_queueLock);
        m_bWriterBusy = false;
        m_bWriteInFlight = false;
    }
    m_nPortNumber = portNumber;

    // The port name and the settings text.
    char portName[linkproto::kPortNameSize];
    char settings[linkproto::kSettingsTextSize];

    EnterCriticalSection(&m_sync);
    if (m_hPort) {
        CloseHandle(m_hPort);
        m_hPort = nullptr;
    }

    std::snprintf(portName, sizeof portName, linkproto::kPortNameFormat, portNumber);
    const int settingsLength =
        linkproto::FormatSettingsText(settings, sizeof settings, baudRate, parity, dataBits, stopBits);
    const bool settingsFit = settingsLength >= 0 && settingsLength < static_cast<int>(sizeof settings);

    m_hPort = CreateFileA(portName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    if (m_hPort == INVALID_HANDLE_VALUE) {
        LeaveCriticalSection(&m_sync);
        return FALSE;
    }

    // Configure: each failure is reported and skips the remaining steps.
    [&] {
        m_timeouts.ReadIntervalTimeout = kPortTimeoutMs;
        m_timeouts.ReadTotalTimeoutMultiplier = kPortTimeoutMs;
        m_timeouts.ReadTotalTimeoutConstant = kPortTimeoutMs;
        m_timeouts.WriteTotalTimeoutMultiplier = kPortTimeoutMs;
        m_timeouts.WriteTotalTimeoutConstant = kPortTimeoutMs;
        if (!SetCommTimeouts(m_hPort, &m_timeouts)) return ReportError("SetCommTimeouts()");
        if (!SetCommMask(m_hPort, eventMask)) return ReportError("SetCommMask()");
        if (!GetCommState(m_hPort, &m_portState)) return ReportError("GetCommState()");
        m_portState.fRtsControl = RTS_CONTROL_ENABLE;
        m_portState.EvtChar = kEventCharacter;
        // The port carries any bytes: software flow control, which a device may
        // report as its default, would swallow every 0x11 and 0x13.
        m_portState.fOutX = FALSE;
        m_portState.fInX = FALSE;
        // A settings text that would not fit its buffer is not cut: it is refused.
        if (!settingsFit) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ReportError("BuildCommDCB()");
        }
        if (!BuildCommDCB(settings, &m_portState)) return ReportError("BuildCommDCB()");
        if (!SetCommState(m_hPort, &m_portState)) return ReportError("SetCommState()");
    }();

    // Whatever the configuration gave, the port starts empty.
    PurgeComm(m_hPort, kPurgeAll);
    LeaveCriticalSection(&m_sync);
    return TRUE;
}

BOOL CCommPort::StartWatcher() {
    // A watcher needs an open port and the events Open made; without them it
    // could only fail on every pass.
    if (!m_hPort || m_hPort == INVALID_HANDLE_VALUE || !m_hStopRequest || !m_hWriteRequest || !m_overlapped.hEvent)
        return FALSE;
    m_hNotifyWnd = m_pNotifyWnd ? m_pNotifyWnd->GetSafeHwnd() : nullptr;
    // Raised before the thread exists, so that a stop asked for at once waits for it.
    m_bWatcherAlive = TRUE;
    if (!AfxBeginThread(&CCommPort::WatcherThread, this, THREAD_PRIORITY_NORMAL, 0, 0, nullptr)) {
        m_bWatcherAlive = FALSE;
        return FALSE;
    }
    return TRUE;
}

void CCommPort::QueueWrite(const char* data, int length) {
    const bool hasText = data && length > 0;
    bool direct = false;
    bool wake = false;
    {
        std::lock_guard lock(m_queueLock);
        // A writer at work takes what is queued behind its text when it is
        // done: waking the watcher now would only wake it for nothing.
        wake = !m_bWriterBusy;
        // Nothing queued and nothing being written: the text goes to the port
        // from this thread at once, without first waking the watcher. That
        // saves one thread hand-off on every short message.
        direct = hasText && length <= m_nWriteCapacity && m_bWatcherStarted && !m_bWriterBusy &&
                 m_writeQueue.empty() && m_nWriteDone >= m_nWriteLength;
        if (direct) {
            m_bWriterBusy = true;
        } else if (hasText) {
            m_writeQueue.emplace_back(data, static_cast<size_t>(length));
            m_nQueuedBytes += static_cast<size_t>(length);
        } else {
            // An empty text still leads to one (empty) write and its WM_PORT_TXDONE.
            m_writeQueue.emplace_back();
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
    if (outcome == Outcome::Written) SendMessageA(m_hNotifyWnd, WM_PORT_TXDONE, 0, m_nPortNumber);

    bool more = false;
    {
        std::lock_guard lock(m_queueLock);
        if (outcome == Outcome::Pending) {
            // The port takes the text over time: the watcher takes its end
            // (woken below, it adds the write's completion to what it waits for).
            m_bWriteInFlight = true;
        } else {
            m_bWriterBusy = false;
        }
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

void CCommPort::QueueWrite(const char* text) {
    QueueWrite(text, text ? static_cast<int>(std::strlen(text)) : 0);
}

void CCommPort::SignalShutdown() {
    SetEvent(m_hStopRequest);
    DropQueuedText();
}

bool CCommPort::StopRequested() const { return WaitForSingleObject(m_hStopRequest, 0) == WAIT_OBJECT_0; }

void CCommPort::EndWatcher(CCommPort* port, bool deviceGone) {
    {
        std::lock_guard lock(port->m_queueLock);
        port->m_bWatcherStarted = false;
    }
    // Nothing writes queued text after this; it is dropped now, not at the next Open.
    port->DropQueuedText();
    // Under m_sync: the owner's thread may be about to write to the port.
    EnterCriticalSection(&port->m_sync);
    CloseHandle(port->m_hPort);
    port->m_hPort = nullptr;
    LeaveCriticalSection(&port->m_sync);
    // Once the flag is down the engine may be reopened or destroyed at once:
    // nothing of it is touched after this.
    const HWND owner = port->m_hNotifyWnd;
    const LPARAM portNumber = port->m_nPortNumber;
    port->m_bWatcherAlive = FALSE;
    if (deviceGone) SendMessageA(owner, WM_PORT_CLOSED, 0, portNumber);
    AfxEndThread(kWatcherExitCode, TRUE);
}

UINT CCommPort::WatcherThread(LPVOID param) {
    CCommPort* port = static_cast<CCommPort*>(param);
    port->m_bWatcherAlive = TRUE;
    if (port->m_hPort) PurgeComm(port->m_hPort, kPurgeAll);
    {
        // Written before this point, a text would have been purged: until
        // now every text was queued for the watcher.
        std::lock_guard lock(port->m_queueLock);
        port->m_bWatcherStarted = true;
    }

    COMSTAT status{};
    DWORD errors = 0;
    // The port fills this in when a pending wait completes, possibly passes
    // later: it lives as long as the watcher (which closes the port before it
    // ends). It is never read; the mask decides what a wake does.
    DWORD eventWord = 0;
    for (;;) {
        // Pass: arm the port-event wait (or find the earlier one still pending).
        if (WaitCommEvent(port->m_hPort, &eventWord, &port->m_overlapped)) {
            if (!ClearCommError(port->m_hPort, &errors, &status)) {
                if (GetLastError() == ERROR_DEVICE_NOT_CONNECTED) {
                    port->ReportError("ClearCommError()");
                    EndWatcher(port, true);
                }
            } else if (status.cbInQue == 0) {
                continue;
            }
        } else {
            const DWORD code = GetLastError();
            if (code == ERROR_DEVICE_NOT_CONNECTED) {
                port->ReportError("WaitCommEvent()");
                EndWatcher(port, true);
            }
            if (code != ERROR_INVALID_PARAMETER && code != ERROR_IO_PENDING) port->ReportError("WaitCommEvent()");
        }

        bool writing = false;
        {
            std::lock_guard lock(port->m_queueLock);
            writing = port->m_bWriteInFlight;
        }
        switch (WaitForMultipleObjects(writing ? 4 : 3, port->m_waitSet, FALSE, INFINITE)) {
        case WAIT_OBJECT_0:
            EndWatcher(port, false);
        case WAIT_OBJECT_0 + 1: {
            DWORD mask = 0;
            GetCommMask(port->m_hPort, &mask);
            const HWND owner = port->m_hNotifyWnd;
            const LPARAM portNumber = port->m_nPortNumber;
            if (mask & EV_RXCHAR) ReadAvailable(port, status);
            if (mask & EV_CTS) SendMessageA(owner, WM_PORT_CTS, 0, portNumber);
            if (mask & EV_BREAK) SendMessageA(owner, WM_PORT_BREAK, 0, portNumber);
            if (mask & EV_ERR) SendMessageA(owner, WM_PORT_ERR, 0, portNumber);
            if (mask & EV_RING) SendMessageA(owner, WM_PORT_RING, 0, portNumber);
            if (mask & EV_RXFLAG) SendMessageA(owner, WM_PORT_RXFLAG, 0, portNumber);
            // Text queued meanwhile, or a write that has ended, is served now,
            // so that a steady stream of received bytes cannot hold writes back.
            if (writing && WaitForSingleObject(port->m_writeOverlapped.hEvent, 0) == WAIT_OBJECT_0) FinishWrite(port);
            if (WaitForSingleObject(port->m_hWriteRequest, 0) == WAIT_OBJECT_0) WritePending(port);
            break;
        }
        case WAIT_OBJECT_0 + 2:
            WritePending(port);
            break;
        case WAIT_OBJECT_0 + 3:
            FinishWrite(port);
            break;
        default:
            break;
        }
    }
}

void CCommPort::ReadAvailable(CCommPort* port, COMSTAT status) {
    DWORD errors = 0;
    auto refreshStatus = [&] {
        EnterCriticalSection(&port->m_sync);
        const BOOL ok = ClearCommError(port->m_hPort, &errors, &status);
        const DWORD code = GetLastError();
        LeaveCriticalSection(&port->m_sync);
        if (!ok && code == ERROR_DEVICE_NOT_CONNECTED) {
            // Every byte that came before has been read and handed on.
            SetLastError(code);
            port->ReportError("ClearCommError()");
            EndWatcher(port, true);
        }
        return ok;
    };

    BYTE bytes[kReadBatchSize];
    if (!refreshStatus() || status.cbInQue == 0) return;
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
                port->ReportError("GetOverlappedResults() in ReadFile()");
            }
        }
        LeaveCriticalSection(&port->m_sync);
        if (lost) EndWatcher(port, true);
        if (count > 0) {
            PortRxData data{bytes, count};
            SendMessageA(port->m_hNotifyWnd, WM_PORT_RXCHAR, reinterpret_cast<WPARAM>(&data), port->m_nPortNumber);
        } else {
            // A read that failed is not retried in this call; the next pass
            // finds the bytes still waiting.
            return;
        }
        // Between reads: a stop request, or write work, is served first.
        if (port->StopRequested() || port->WriteWorkDue()) return;
    } while (refreshStatus() && status.cbInQue != 0);
}

bool CCommPort::WriteWorkDue() {
    if (WaitForSingleObject(m_hWriteRequest, 0) == WAIT_OBJECT_0) return true;
    bool writing = false;
    {
        std::lock_guard lock(m_queueLock);
        writing = m_bWriteInFlight;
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
    SendMessageA(port->m_hNotifyWnd, WM_PORT_TXDONE, 0, port->m_nPortNumber);
    bool more = false;
    {
        std::lock_guard lock(port->m_queueLock);
        port->m_bWriterBusy = false;
        port->m_bWriteInFlight = false;
        // More to write: the rest of this text, or texts queued behind it.
        more = port->m_nWriteDone < port->m_nWriteLength || !port->m_writeQueue.empty();
    }
    if (more) SetEvent(port->m_hWriteRequest);
}

void CCommPort::WritePending(CCommPort* port) {
    ResetEvent(port->m_hWriteRequest);
    {
        std::lock_guard lock(port->m_queueLock);
        // The owner's thread is writing right now (it wakes the watcher again
        // if anything is left when it is done), or a write is pending in the
        // port (its completion wakes the watcher).
        if (port->m_bWriterBusy) return;
        port->m_bWriterBusy = true;
    }
    // Continue a write that ended early, or take the next queued text.
    bool roomAgain = false;
    if (port->m_nWriteDone >= port->m_nWriteLength && !port->TakeQueuedText(roomAgain)) {
        std::lock_guard lock(port->m_queueLock);
        port->m_bWriterBusy = false;
        if (!port->m_writeQueue.empty()) SetEvent(port->m_hWriteRequest);
        return;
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
    if (lost) EndWatcher(port, true);

    if (outcome == Outcome::Pending) {
        // The watcher goes on serving input and the stop request; the
        // write's completion wakes it (FinishWrite).
        std::lock_guard lock(port->m_queueLock);
        port->m_bWriteInFlight = true;
        return;
    }
    // A failed write counts as ended; what it did not write is dropped.
    EndWriteAttempt(port, outcome == Outcome::Written ? count : remaining);
}

void CCommPort::FinishWrite(CCommPort* port) {
    DWORD count = 0;
    bool lost = false;
    EnterCriticalSection(&port->m_sync);
    if (!GetOverlappedResult(port->m_hPort, &port->m_writeOverlapped, &count, FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) {
            LeaveCriticalSection(&port->m_sync);
            return;  // not ended after all: the completion wakes the watcher again
        }
        // The write counts as ended; what it did not write is dropped.
        lost = GetLastError() == ERROR_DEVICE_NOT_CONNECTED;
        if (lost) port->ReportError("WriteFile()");
        count = port->m_nWriteLength - port->m_nWriteDone;
    }
    // The completion has been taken: the event must not wake the watcher again.
    ResetEvent(port->m_writeOverlapped.hEvent);
    LeaveCriticalSection(&port->m_sync);
    if (lost) EndWatcher(port, true);
    EndWriteAttempt(port, count);
}

void CCommPort::ReportError(const char* operation) {
    const DWORD code = GetLastError();
    char* systemText = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                                        LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&systemText), 0, nullptr);
    char unknown[40];
    if (length == 0 || !systemText) std::snprintf(unknown, sizeof unknown, "Error %lu.\r\n", static_cast<unsigned long>(code));

    char report[kReportTextSize];
    std::snprintf(report, sizeof report, "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n", operation,
                  length && systemText ? systemText : unknown, m_nPortNumber);
    MessageBoxA(nullptr, report, "Application Error", MB_OK | MB_ICONERROR);
    LocalFree(systemText);
}
