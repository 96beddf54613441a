#include "platform/kernel/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "platform/core/last_error.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/line_settings.h"
#include "platform/kernel/modem_lines.h"

namespace platform::kernel {
namespace {

// The port's own input buffer. When it is full the device keeps the rest.
constexpr std::size_t kInputCapacity = 64 * 1024;
// A read of at least this many bytes finds a device sending at full speed:
// reading on gathers a larger batch. A shorter one ends the gathering.
constexpr std::size_t kFullDeviceRead = 1024;
// How often the I/O thread looks again while threads poll the device; it takes
// the device over once none has polled for this long, so at most twice this
// after the last poll. Each look is a wake-up of this thread; a device keeps
// far more than twice this time's worth of input meanwhile (at 4 Mbit/s, 20 KB).
constexpr std::chrono::milliseconds kStepAsideTime{20};

bool DeviceGoneErrno(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE; }

std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::steady_clock::time_point now,
                                                    std::uint64_t milliseconds) {
    // Beyond a year is "never" for every practical purpose and keeps the arithmetic safe.
    constexpr std::uint64_t kLongest = 365ull * 24 * 3600 * 1000;
    return now + std::chrono::milliseconds(milliseconds < kLongest ? milliseconds : kLongest);
}

}  // namespace

std::shared_ptr<SerialPort> SerialPort::Open(const std::string& path, bool overlapped, DWORD* error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = OpenErrorFromErrno(errno);
        return nullptr;
    }
    if (!isatty(fd)) {
        ::close(fd);
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // Another program holding the port holds this lock (or has set exclusive mode).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        ::close(fd);
        *error = lockError == EWOULDBLOCK ? ERROR_ACCESS_DENIED : OpenErrorFromErrno(lockError);
        return nullptr;
    }
    // Further opens by other programs (except the superuser's) fail while we have it.
    ioctl(fd, TIOCEXCL);
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        *error = ErrorFromErrno(errno);
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<SerialPort> port(new SerialPort(fd, wakeFd, overlapped));
    // Ports are binary from the start: raw mode without software flow control,
    // keeping the speed and character format the device has.
    DCB current = DefaultPortState();
    if (ReadLineSettings(fd, &current) == ERROR_SUCCESS) {
        current.fOutX = 0;
        current.fInX = 0;
        if (current.BaudRate == 0) {
            current.BaudRate = DefaultPortState().BaudRate;
        }
        if (ApplyLineSettings(fd, current) == ERROR_SUCCESS) {
            port->m_state = current;
        }
    }
    try {
        port->m_ioThread = std::thread(&SerialPort::IoLoop, port.get());
    } catch (const std::system_error&) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    return port;
}

SerialPort::SerialPort(int fd, int wakeFd, bool overlapped)
    : m_fd(fd),
      m_wakeFd(wakeFd),
      m_overlapped(overlapped),
      m_chunk(kInputCapacity),
      m_input(kInputCapacity),
      m_state(DefaultPortState()) {}

SerialPort::~SerialPort() {
    OnClose();
    ::close(m_wakeFd);
}

void SerialPort::OnClose() {
    {
        std::lock_guard guard(KernelLock());
        if (m_closed) {
            return;
        }
        m_closed = true;
        AbortLocked(true, true, true);
    }
    Wake();
    if (m_ioThread.joinable()) {
        m_ioThread.join();
    }
    std::unique_lock lock(KernelLock());
    // Threads polling the device were woken by the end of the wait they polled for.
    while (!m_pollers.empty()) {
        WaitForKernelChange(lock);
    }
    // Exclusive mode stays with the device while others have it open; give it up.
    ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);  // also releases the lock on the device
}

template <class StartFn>
BOOL SerialPort::Run(OVERLAPPED* record, DWORD* count, StartFn start) {
    OVERLAPPED local{};
    const bool synchronous = record == nullptr || !m_overlapped;
    OVERLAPPED* used = record != nullptr ? record : &local;
    std::unique_lock lock(KernelLock());
    if (m_closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (m_busyRecords.count(used) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD error = ERROR_SUCCESS;
    Start outcome = start(used, &error);
    if (outcome == Start::Pending && synchronous) {
        while (m_busyRecords.count(used) != 0) {
            WaitForKernelChange(lock);
        }
        error = static_cast<DWORD>(used->Internal);
        outcome = error == ERROR_SUCCESS ? Start::Done : Start::Failed;
    }
    switch (outcome) {
    case Start::Done:
        if (count != nullptr) {
            *count = static_cast<DWORD>(used->InternalHigh);
        }
        return TRUE;
    case Start::Pending:
        if (count != nullptr) {
            *count = 0;
        }
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    case Start::Failed:
    default:
        if (count != nullptr) {
            *count = 0;
        }
        SetLastError(error);
        return FALSE;
    }
}

void SerialPort::BeginLocked(OVERLAPPED* record) {
    record->Internal = STATUS_PENDING;
    record->InternalHigh = 0;
    ResetEventLocked(record->hEvent);
    m_busyRecords.insert(record);
}

void SerialPort::CompleteLocked(OVERLAPPED* record, DWORD error, DWORD count) {
    record->InternalHigh = count;
    record->Internal = error;
    m_busyRecords.erase(record);
    SetEventLocked(record->hEvent);
    NotifyKernelWaiters();
}

SerialPort::Start SerialPort::StartReadLocked(OVERLAPPED* record, BYTE* destination, DWORD wanted, DWORD* error) {
    if (wanted > 0 && destination == nullptr) {
        *error = ERROR_INVALID_PARAMETER;
        return Start::Failed;
    }
    if (m_gone && m_input.Empty() && wanted > 0) {
        *error = ERROR_DEVICE_NOT_CONNECTED;
        return Start::Failed;
    }
    const COMMTIMEOUTS& t = m_timeouts;
    // The MAXDWORD interval modes are kept for fidelity to the original platform.
    const bool returnAtOnce =
        t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    const bool waitForAny = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
                            t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD;

    BeginLocked(record);
    DWORD received = 0;
    if (m_reads.empty()) {
        received = static_cast<DWORD>(m_input.Pop(destination, wanted));
        if (received > 0 && m_inputStalled) {
            Wake();
        }
    }
    if (received == wanted || returnAtOnce || (waitForAny && received > 0) || m_gone) {
        CompleteLocked(record, ERROR_SUCCESS, received);
        return Start::Done;
    }

    const TimePoint now = Clock::now();
    ReadOp op;
    op.record = record;
    op.destination = destination;
    op.wanted = wanted;
    op.received = received;
    op.lastByte = now;
    if (waitForAny) {
        op.anyBytesEnd = true;
        op.totalDeadline = DeadlineAfter(now, t.ReadTotalTimeoutConstant);
    } else {
        if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0) {
            const std::uint64_t total =
                std::uint64_t{t.ReadTotalTimeoutMultiplier} * wanted + t.ReadTotalTimeoutConstant;
            op.totalDeadline = DeadlineAfter(now, total);
        }
        if (t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD) {
            op.interval = std::chrono::milliseconds(t.ReadIntervalTimeout);
        }
    }
    m_reads.push_back(op);
    Wake();
    return Start::Pending;
}

SerialPort::Start SerialPort::StartWriteLocked(OVERLAPPED* record, const BYTE* data, DWORD count, DWORD* error) {
    if (count > 0 && data == nullptr) {
        *error = ERROR_INVALID_PARAMETER;
        return Start::Failed;
    }
    if (m_gone) {
        *error = ERROR_DEVICE_NOT_CONNECTED;
        return Start::Failed;
    }
    BeginLocked(record);
    if (count == 0) {
        CompleteLocked(record, ERROR_SUCCESS, 0);
        return Start::Done;
    }
    std::size_t sent = 0;
    if (m_writes.empty()) {
        const ssize_t written = ::write(m_fd, data, count);
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            const int writeError = errno;
            if (DeviceGoneErrno(writeError)) {
                MarkGoneLocked();
            }
            *error = ErrorFromErrno(writeError);
            CompleteLocked(record, *error, 0);
            return Start::Failed;
        }
        sent = written > 0 ? static_cast<std::size_t>(written) : 0;
        if (sent == count) {
            CompleteLocked(record, ERROR_SUCCESS, count);
            return Start::Done;
        }
    }
    WriteOp op;
    op.record = record;
    op.data = data;
    op.size = count;
    op.sent = sent;
    const COMMTIMEOUTS& t = m_timeouts;
    if (t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0) {
        const std::uint64_t total = std::uint64_t{t.WriteTotalTimeoutMultiplier} * count + t.WriteTotalTimeoutConstant;
        op.totalDeadline = DeadlineAfter(Clock::now(), total);
    }
    m_writes.push_back(std::move(op));
    SetEventSourceLocked(record->hEvent, weak_from_this());
    OutputPendingLocked(m_writes.back());
    return Start::Pending;
}

void SerialPort::OutputPendingLocked(const WriteOp& op) {
    // Threads polling only for input look again, now for output too.
    for (Poller& poller : m_pollers) {
        if (!poller.output) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t ignored = ::write(poller.wakeFd, &one, sizeof one);
            poller.output = true;
        }
    }
    // The I/O thread adds the output to its watch, unless it has stepped aside
    // for pollers: then they, or it once it stops stepping aside, write. It
    // is woken then only for a time-out it would otherwise miss.
    if (m_deviceWatch == DeviceWatch::Watching || (op.totalDeadline && *op.totalDeadline < m_ioLookAt)) {
        Wake();
    }
}

void SerialPort::CompleteWriteLocked(WriteOp& op, DWORD error) {
    SetEventSourceLocked(op.record->hEvent, {});
    CompleteLocked(op.record, error, static_cast<DWORD>(op.sent));
}

SerialPort::Start SerialPort::StartWaitLocked(OVERLAPPED* record, DWORD* events, DWORD* error) {
    if (m_wait || events == nullptr || m_mask == 0) {
        // A wait already pending stays in force; this one is refused.
        *error = ERROR_INVALID_PARAMETER;
        return Start::Failed;
    }
    if (const DWORD now = CurrentEventsLocked(); now != 0) {
        BeginLocked(record);
        *events = now;
        m_eventCharSeen = m_eventCharSeen && (now & EV_RXFLAG) == 0;
        CompleteLocked(record, ERROR_SUCCESS, 0);
        return Start::Done;
    }
    if (m_gone) {
        *error = ERROR_DEVICE_NOT_CONNECTED;
        return Start::Failed;
    }
    BeginLocked(record);
    m_wait = WaitOp{record, events};
    SetEventSourceLocked(record->hEvent, weak_from_this());
    return Start::Pending;
}

DWORD SerialPort::CurrentEventsLocked() const {
    DWORD events = 0;
    if (!m_input.Empty()) {
        events |= EV_RXCHAR;
    }
    if (m_eventCharSeen) {
        events |= EV_RXFLAG;
    }
    return events & m_mask;
}

void SerialPort::CompleteWaitIfDueLocked() {
    if (!m_wait) {
        return;
    }
    const DWORD events = CurrentEventsLocked();
    if (events == 0) {
        return;
    }
    *m_wait->events = events;
    if ((events & EV_RXFLAG) != 0) {
        m_eventCharSeen = false;
    }
    EndWaitLocked(ERROR_SUCCESS);
}

void SerialPort::EndWaitLocked(DWORD error) {
    OVERLAPPED* record = m_wait->record;
    m_wait.reset();
    SetEventSourceLocked(record->hEvent, {});
    CompleteLocked(record, error, 0);
}

void SerialPort::DeliverLocked(const BYTE* bytes, std::size_t count) {
    if ((m_mask & EV_RXFLAG) != 0 && std::memchr(bytes, static_cast<BYTE>(m_state.EvtChar), count) != nullptr) {
        m_eventCharSeen = true;
    }
    const TimePoint now = Clock::now();
    std::size_t used = 0;
    while (used < count && !m_reads.empty()) {
        ReadOp& op = m_reads.front();
        const std::size_t take = std::min<std::size_t>(count - used, op.wanted - op.received);
        std::memcpy(op.destination + op.received, bytes + used, take);
        op.received += static_cast<DWORD>(take);
        op.lastByte = now;
        used += take;
        if (op.received < op.wanted && !op.anyBytesEnd) {
            break;
        }
        CompleteLocked(op.record, ERROR_SUCCESS, op.received);
        m_reads.pop_front();
    }
    // The I/O thread never reads more than the buffer has room for.
    m_input.Push(bytes + used, count - used);
    CompleteWaitIfDueLocked();
}

void SerialPort::WriteQueuedLocked() {
    while (!m_writes.empty()) {
        WriteOp& op = m_writes.front();
        const ssize_t written = ::write(m_fd, op.data + op.sent, op.size - op.sent);
        if (written < 0) {
            const int writeError = errno;
            if (writeError == EAGAIN || writeError == EINTR) {
                return;
            }
            if (DeviceGoneErrno(writeError)) {
                MarkGoneLocked();
                return;
            }
            CompleteWriteLocked(op, ErrorFromErrno(writeError));
            m_writes.pop_front();
            continue;
        }
        op.sent += static_cast<std::size_t>(written);
        if (op.sent < op.size) {
            return;
        }
        CompleteWriteLocked(op, ERROR_SUCCESS);
        m_writes.pop_front();
    }
}

void SerialPort::MarkGoneLocked() {
    if (m_gone) {
        return;
    }
    m_gone = true;
    // What a pending read already has is delivered; everything else fails.
    for (ReadOp& op : m_reads) {
        CompleteLocked(op.record, op.received > 0 ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED, op.received);
    }
    m_reads.clear();
    for (WriteOp& op : m_writes) {
        CompleteWriteLocked(op, ERROR_DEVICE_NOT_CONNECTED);
    }
    m_writes.clear();
    if (m_wait) {
        EndWaitLocked(ERROR_DEVICE_NOT_CONNECTED);
    }
    Wake();
}

void SerialPort::AbortLocked(bool reads, bool writes, bool wait) {
    if (reads) {
        for (ReadOp& op : m_reads) {
            CompleteLocked(op.record, ERROR_OPERATION_ABORTED, op.received);
        }
        m_reads.clear();
    }
    if (writes) {
        for (WriteOp& op : m_writes) {
            CompleteWriteLocked(op, ERROR_OPERATION_ABORTED);
        }
        m_writes.clear();
    }
    if (wait && m_wait) {
        EndWaitLocked(ERROR_OPERATION_ABORTED);
    }
}

void SerialPort::ExpireLocked(TimePoint now) {
    for (auto it = m_reads.begin(); it != m_reads.end();) {
        const bool totalOver = it->totalDeadline && now >= *it->totalDeadline;
        const bool intervalOver = it->interval && it->received > 0 && now >= it->lastByte + *it->interval;
        if (totalOver || intervalOver) {
            // A read that times out succeeds with what it has.
            CompleteLocked(it->record, ERROR_SUCCESS, it->received);
            it = m_reads.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_writes.begin(); it != m_writes.end();) {
        if (it->totalDeadline && now >= *it->totalDeadline) {
            CompleteWriteLocked(*it, ERROR_SUCCESS);
            it = m_writes.erase(it);
        } else {
            ++it;
        }
    }
}

int SerialPort::PollTimeoutLocked(TimePoint now) const {
    std::optional<TimePoint> next;
    auto consider = [&](TimePoint when) {
        if (!next || when < *next) {
            next = when;
        }
    };
    for (const ReadOp& op : m_reads) {
        if (op.totalDeadline) {
            consider(*op.totalDeadline);
        }
        if (op.interval && op.received > 0) {
            consider(op.lastByte + *op.interval);
        }
    }
    for (const WriteOp& op : m_writes) {
        if (op.totalDeadline) {
            consider(*op.totalDeadline);
        }
    }
    if (!next) {
        return -1;
    }
    if (*next <= now) {
        return 0;
    }
    // Rounded up, so that the deadline has passed when poll returns.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

void SerialPort::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
}

void SerialPort::IoLoop() {
    while (const std::optional<IoTurn> turn = PlanIoTurn()) {
        const short revents = PollDevice(*turn);
        if (revents != 0) {
            ServeDevice(*turn, revents);
        }
    }
}

std::optional<SerialPort::IoTurn> SerialPort::PlanIoTurn() {
    std::lock_guard guard(KernelLock());
    if (m_closed) {
        return std::nullopt;
    }
    const TimePoint now = Clock::now();
    ExpireLocked(now);
    const std::size_t room = m_input.Free();
    const bool inputUsable = !m_gone && room > 0;
    if (inputUsable) {
        DecideDeviceWatchLocked(now);
    } else {
        m_deviceWatch = DeviceWatch::Watching;
    }
    const bool watching = m_deviceWatch == DeviceWatch::Watching;
    m_inputStalled = !m_gone && room == 0;
    IoTurn turn;
    turn.input = inputUsable && watching;
    turn.output = !m_gone && !m_writes.empty() && watching;
    turn.timeoutMs = IoTimeoutLocked(now);
    m_ioLookAt = turn.timeoutMs < 0 ? TimePoint::max() : now + std::chrono::milliseconds(turn.timeoutMs);
    return turn;
}

int SerialPort::IoTimeoutLocked(TimePoint now) const {
    const int timeout = PollTimeoutLocked(now);
    if (m_deviceWatch != DeviceWatch::SteppedAside) {
        return timeout;
    }
    // Stepped aside: the thread looks again when the step ends.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_stepAsideEnd - now).count();
    const int lookAgain = static_cast<int>(std::max<long long>(left, 0));
    return timeout < 0 ? lookAgain : std::min(timeout, lookAgain);
}

short SerialPort::PollDevice(const IoTurn& turn) {
    pollfd fds[2]{};
    // A device that is not watched is left out entirely: a hung-up device
    // reports POLLHUP to every poll that includes it.
    fds[0].fd = (turn.input || turn.output) ? m_fd : -1;
    fds[0].events = static_cast<short>((turn.input ? POLLIN : 0) | (turn.output ? POLLOUT : 0));
    fds[1].fd = m_wakeFd;
    fds[1].events = POLLIN;
    if (poll(fds, 2, turn.timeoutMs) < 0) {
        if (errno != EINTR) {
            std::lock_guard guard(KernelLock());
            MarkGoneLocked();
        }
        return 0;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        ConsumeWakeups();
    }
    return fds[0].revents;
}

void SerialPort::ConsumeWakeups() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(m_wakeFd, &count, sizeof count);
}

void SerialPort::ServeDevice(const IoTurn& turn, short revents) {
    const bool hangup = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (turn.input && (hangup || (revents & POLLIN) != 0)) {
        TakeInputUnlessPollersDo(hangup);
    }
    if (turn.output && (hangup || (revents & POLLOUT) != 0)) {
        WriteOutput(hangup);
    }
}

void SerialPort::TakeInputUnlessPollersDo(bool hangup) {
    {
        // A thread that started polling meanwhile woke for these bytes too.
        std::lock_guard guard(KernelLock());
        if (!m_pollers.empty()) {
            return;
        }
    }
    PumpInput(hangup);
}

void SerialPort::WriteOutput(bool hangup) {
    std::lock_guard guard(KernelLock());
    if (m_closed || m_gone) {
        return;
    }
    WriteQueuedLocked();
    if (hangup && !m_writes.empty()) {
        MarkGoneLocked();
    }
}

void SerialPort::DecideDeviceWatchLocked(TimePoint now) {
    // Threads polling the device move its input and output themselves; this
    // thread steps aside rather than race them for every batch, and looks
    // again every kStepAsideTime. It is not woken when a poll ends: on a line
    // where the watcher comes and goes for every batch, that would put a
    // wake-up of this thread on the data's path. It takes the device over
    // once none has polled for kStepAsideTime; while one poller sits in one
    // long poll (an idle line) it rests until that poll ends (EndPollLocked).
    const bool polled = !m_pollers.empty();
    if (m_deviceWatch == DeviceWatch::Watching) {
        if (polled) {
            m_deviceWatch = DeviceWatch::SteppedAside;
            m_stepAsideEnd = now + kStepAsideTime;
            m_lastLook = now;
        }
        return;
    }
    if (m_deviceWatch != DeviceWatch::SteppedAside || now < m_stepAsideEnd) {
        return;
    }
    const bool pollEndedSinceLook = m_lastPollEnd >= m_lastLook;
    m_lastLook = now;
    if (polled && !pollEndedSinceLook) {
        m_deviceWatch = DeviceWatch::Resting;
    } else if (polled) {
        m_stepAsideEnd = now + kStepAsideTime;
    } else if (now < m_lastPollEnd + kStepAsideTime) {
        m_stepAsideEnd = m_lastPollEnd + kStepAsideTime;
    } else {
        m_deviceWatch = DeviceWatch::Watching;
    }
}

void SerialPort::PumpInput(bool hangup) {
    std::lock_guard reading(m_readLock);
    std::size_t room = 0;
    unsigned long generation = 0;
    {
        std::lock_guard guard(KernelLock());
        if (m_closed || m_gone) {
            return;
        }
        room = m_input.Free();
        generation = m_inputGeneration;
    }
    if (room == 0) {
        return;
    }
    // Everything the device has, as far as there is room: a stream arriving
    // piece by piece is handed on in fewer, larger batches. A short read means
    // the device had no more just now: asking again would only cost a call
    // that finds nothing, on every batch of a slow line.
    const std::size_t wanted = std::min(room, m_chunk.size());
    std::size_t taken = 0;
    ssize_t got = 0;
    int readError = 0;
    while (taken < wanted) {
        got = ::read(m_fd, m_chunk.data() + taken, wanted - taken);
        readError = errno;
        if (got <= 0) {
            break;
        }
        taken += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < kFullDeviceRead) {
            break;
        }
    }
    if (taken > 0) {
        got = static_cast<ssize_t>(taken);
    }
    std::lock_guard guard(KernelLock());
    if (m_closed) {
        return;
    }
    if (got > 0) {
        // Bytes read while the input was being purged are purged with it.
        if (generation == m_inputGeneration) {
            DeliverLocked(m_chunk.data(), static_cast<std::size_t>(got));
        }
    } else if (got == 0 || (readError != EAGAIN && readError != EINTR) || hangup) {
        MarkGoneLocked();
    }
}

int SerialPort::BeginPollLocked(int wakeFd, short* events) {
    if (m_closed || m_gone) {
        return -1;
    }
    // Input is worth watching while a port-event wait is pending and the
    // buffer has room; output while writes are pending.
    const bool input = m_wait && m_input.Free() > 0;
    const bool output = !m_writes.empty();
    if (!input && !output) {
        return -1;
    }
    *events = static_cast<short>((input ? POLLIN : 0) | (output ? POLLOUT : 0));
    m_pollers.push_back(Poller{wakeFd, output});
    return m_fd;
}

void SerialPort::Pump(short revents) {
    const bool hangup = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (hangup || (revents & POLLIN) != 0) {
        PumpInput(hangup);
    }
    if (hangup || (revents & POLLOUT) != 0) {
        WriteOutput(hangup);
    }
}

void SerialPort::EndPollLocked(int wakeFd) {
    const auto found = std::find_if(m_pollers.begin(), m_pollers.end(),
                                    [wakeFd](const Poller& poller) { return poller.wakeFd == wakeFd; });
    if (found != m_pollers.end()) {
        m_pollers.erase(found);
    }
    if (!m_pollers.empty()) {
        return;
    }
    if (m_closed) {
        NotifyKernelWaiters();  // OnClose waits for this to close the device
    } else {
        m_lastPollEnd = Clock::now();
        if (m_deviceWatch == DeviceWatch::Resting) {
            // The I/O thread looks again after a while.
            m_deviceWatch = DeviceWatch::SteppedAside;
            m_stepAsideEnd = m_lastPollEnd + kStepAsideTime;
            Wake();
        }
    }
}

BOOL SerialPort::Read(void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped) {
    return Run(overlapped, read, [&](OVERLAPPED* record, DWORD* error) {
        return StartReadLocked(record, static_cast<BYTE*>(buffer), count, error);
    });
}

BOOL SerialPort::Write(const void* buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped) {
    return Run(overlapped, written, [&](OVERLAPPED* record, DWORD* error) {
        return StartWriteLocked(record, static_cast<const BYTE*>(buffer), count, error);
    });
}

BOOL SerialPort::WaitEvent(DWORD* events, OVERLAPPED* overlapped) {
    return Run(overlapped, nullptr,
               [&](OVERLAPPED* record, DWORD* error) { return StartWaitLocked(record, events, error); });
}

BOOL SerialPort::GetResult(OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    if (overlapped == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::unique_lock lock(KernelLock());
    while (m_busyRecords.count(overlapped) != 0) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        WaitForKernelChange(lock);
    }
    if (transferred != nullptr) {
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    }
    if (overlapped->Internal != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(overlapped->Internal));
        return FALSE;
    }
    return TRUE;
}

BOOL SerialPort::SetTimeouts(const COMMTIMEOUTS& timeouts) {
    std::lock_guard guard(KernelLock());
    if (m_closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    m_timeouts = timeouts;
    return TRUE;
}

BOOL SerialPort::SetMask(DWORD mask) {
    std::lock_guard guard(KernelLock());
    if (m_closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    m_mask = mask;
    m_eventCharSeen = false;
    if (m_wait) {
        // A new mask ends the pending wait with no event.
        *m_wait->events = 0;
        EndWaitLocked(ERROR_SUCCESS);
    }
    return TRUE;
}

BOOL SerialPort::GetMask(DWORD* mask) {
    std::lock_guard guard(KernelLock());
    if (m_closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *mask = m_mask;
    return TRUE;
}

DWORD SerialPort::UsableLocked() const {
    return m_closed ? ERROR_INVALID_HANDLE : m_gone ? ERROR_DEVICE_NOT_CONNECTED : ERROR_SUCCESS;
}

BOOL SerialPort::GetState(DCB* dcb) {
    std::lock_guard guard(KernelLock());
    DWORD error = UsableLocked();
    DCB state = m_state;
    if (error == ERROR_SUCCESS) {
        error = ReadLineSettings(m_fd, &state);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    *dcb = state;
    return TRUE;
}

BOOL SerialPort::SetState(const DCB& dcb) {
    std::lock_guard guard(KernelLock());
    DWORD error = UsableLocked();
    if (error == ERROR_SUCCESS) {
        error = ApplyLineSettings(m_fd, dcb);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    m_state = dcb;
    return TRUE;
}

BOOL SerialPort::Escape(DWORD function) {
    std::lock_guard guard(KernelLock());
    DWORD error = UsableLocked();
    if (error == ERROR_SUCCESS) {
        switch (function) {
        case SETDTR:
        case CLRDTR: error = SetDtrLocked(function == SETDTR); break;
        case SETRTS:
        case CLRRTS: error = SetRtsLocked(function == SETRTS); break;
        case SETBREAK:
        case CLRBREAK: error = SetBreak(m_fd, function == SETBREAK); break;
        case SETXON:
        case SETXOFF: error = SetOutputFlow(m_fd, function == SETXON); break;
        default: error = ERROR_INVALID_PARAMETER; break;
        }
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

DWORD SerialPort::SetDtrLocked(bool raise) {
    const DWORD error = SetOutputLine(m_fd, OutputLine::Dtr, raise);
    if (error == ERROR_SUCCESS) {
        m_state.fDtrControl = raise ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    }
    return error;
}

DWORD SerialPort::SetRtsLocked(bool raise) {
    const DWORD error = SetOutputLine(m_fd, OutputLine::Rts, raise);
    // Under hardware flow control the flow control keeps the line; the mode stays.
    if (error == ERROR_SUCCESS && m_state.fRtsControl != RTS_CONTROL_HANDSHAKE) {
        m_state.fRtsControl = raise ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    }
    return error;
}

BOOL SerialPort::GetModemStatus(DWORD* status) {
    std::lock_guard guard(KernelLock());
    DWORD error = UsableLocked();
    if (error == ERROR_SUCCESS) {
        error = ReadModemStatus(m_fd, status);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL SerialPort::Purge(DWORD flags) {
    if ((flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(KernelLock());
    if (m_closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    AbortLocked((flags & PURGE_RXABORT) != 0, (flags & PURGE_TXABORT) != 0, false);
    if ((flags & PURGE_TXCLEAR) != 0 && !m_gone) {
        tcflush(m_fd, TCOFLUSH);
    }
    if ((flags & PURGE_RXCLEAR) != 0) {
        m_input.Clear();
        ++m_inputGeneration;
        m_eventCharSeen = false;
        if (!m_gone) {
            tcflush(m_fd, TCIFLUSH);
        }
        Wake();
    }
    if (m_gone) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    return TRUE;
}

BOOL SerialPort::ClearError(DWORD* errors, COMSTAT* status) {
    std::lock_guard guard(KernelLock());
    if (errors != nullptr) {
        *errors = 0;  // no byte is ever lost here, so there is nothing to report
    }
    if (status != nullptr) {
        *status = COMSTAT{};
    }
    if (m_closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (m_gone && m_input.Empty()) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    if (status != nullptr) {
        // Exactly what a read takes at once: bytes taken in from the device
        // (by the I/O thread, or by a thread polling for them).
        status->cbInQue = static_cast<DWORD>(m_input.Size());
    }
    return TRUE;
}

}  // namespace platform::kernel
