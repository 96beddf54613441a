// The kernel object behind a serial port handle, with the port's I/O thread.
//
// The I/O thread owns the device for reading: it polls the device and a
// wake-up descriptor, reads everything the device has in one call into the
// port's input buffer, writes queued output when the device takes it,
// completes pending operations and ends them at their time-outs. Callers'
// threads take bytes from the input buffer and start operations. All state
// below changes under the kernel lock (kernel_object.h), which also guards
// the OVERLAPPED records' Internal fields and events.
//
// A thread waiting for the event of a pending port-event wait may read the
// device itself (PollSource): the I/O thread and such threads take turns
// through the read lock, so bytes reach the input buffer in the order they
// came. While such threads poll, the I/O thread leaves input to them.
//
// States: open (device present) -> gone (device went away: no more device I/O,
// the input buffer can still be read) -> closed (CloseHandle: thread ended,
// device closed). Open can also go straight to closed.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/byte_ring.h"
#include "platform/kernel/comm.h"
#include "platform/kernel/kernel_object.h"

namespace platform::kernel {

class SerialPort final : public KernelObject, public PollSource, public std::enable_shared_from_this<SerialPort> {
public:
    // Opens the device at `path` exclusively; null and *error on failure.
    static std::shared_ptr<SerialPort> Open(const std::string& path, bool overlapped, DWORD* error);
    ~SerialPort() override;

    void OnClose() override;

    BOOL SetTimeouts(const COMMTIMEOUTS& timeouts);
    BOOL SetMask(DWORD mask);
    BOOL GetMask(DWORD* mask);
    BOOL GetState(DCB* dcb);
    BOOL SetState(const DCB& dcb);
    BOOL Purge(DWORD flags);
    // `function` is one of the EscapeCommFunction codes (comm.h).
    BOOL Escape(DWORD function);
    BOOL GetModemStatus(DWORD* status);
    BOOL WaitEvent(DWORD* events, OVERLAPPED* overlapped);
    BOOL ClearError(DWORD* errors, COMSTAT* status);
    BOOL Read(void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped);
    BOOL Write(const void* buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped);
    BOOL GetResult(OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);

    int BeginPollLocked(int wakeFd, short* events) override;
    void EndPollLocked(int wakeFd) override;
    void Pump(short revents) override;

private:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    struct ReadOp {
        OVERLAPPED* record = nullptr;
        BYTE* destination = nullptr;
        DWORD wanted = 0;
        DWORD received = 0;
        std::optional<TimePoint> totalDeadline;
        std::optional<std::chrono::milliseconds> interval;  // between bytes, after the first
        TimePoint lastByte{};
        bool anyBytesEnd = false;  // completes as soon as it has a byte
    };
    struct WriteOp {
        OVERLAPPED* record = nullptr;
        const BYTE* data = nullptr;  // the caller's, valid until the write ends
        std::size_t size = 0;
        std::size_t sent = 0;
        std::optional<TimePoint> totalDeadline;
    };
    struct WaitOp {
        OVERLAPPED* record;
        DWORD* events;
    };
    enum class Start { Done, Failed, Pending };

    SerialPort(int fd, int wakeFd, bool overlapped);

    // Runs an operation that `start` began on `record` to its end when the
    // caller asked for a synchronous call; turns the outcome into the result.
    template <class StartFn>
    BOOL Run(OVERLAPPED* record, DWORD* count, StartFn start);

    // All *Locked members run with the kernel lock held.
    Start StartReadLocked(OVERLAPPED* record, BYTE* destination, DWORD wanted, DWORD* error);
    Start StartWriteLocked(OVERLAPPED* record, const BYTE* data, DWORD count, DWORD* error);
    Start StartWaitLocked(OVERLAPPED* record, DWORD* events, DWORD* error);
    void BeginLocked(OVERLAPPED* record);
    void CompleteLocked(OVERLAPPED* record, DWORD error, DWORD count);
    DWORD CurrentEventsLocked() const;
    void CompleteWaitIfDueLocked();
    // Ends the pending port-event wait with `error`.
    void EndWaitLocked(DWORD error);
    void DeliverLocked(const BYTE* bytes, std::size_t count);
    void WriteQueuedLocked();
    // Ends a write: its event no longer has this port as its source.
    void CompleteWriteLocked(WriteOp& op, DWORD error);
    // A write left pending: tells whoever watches the device's output.
    void OutputPendingLocked(const WriteOp& op);
    // Takes what the device has into the input buffer; `hangup`: the poll
    // reported a hang-up or an error.
    void PumpInput(bool hangup);
    void MarkGoneLocked();
    // ERROR_SUCCESS while the device can be used, else why not.
    DWORD UsableLocked() const;
    // Sets an output line and remembers it in m_state.
    DWORD SetDtrLocked(bool raise);
    DWORD SetRtsLocked(bool raise);
    void AbortLocked(bool reads, bool writes, bool wait);
    void ExpireLocked(TimePoint now);
    int PollTimeoutLocked(TimePoint now) const;
    void DecideDeviceWatchLocked(TimePoint now);
    void Wake();

    // The I/O thread: turn after turn, it plans what to watch, polls for it,
    // and serves what the device has or takes.
    struct IoTurn {
        bool input = false;   // takes the device's input in
        bool output = false;  // writes pending output
        int timeoutMs = -1;   // the poll's limit: the next time-out or look
    };
    void IoLoop();
    // Ends pending operations whose time is up and decides this turn; none once closed.
    std::optional<IoTurn> PlanIoTurn();
    int IoTimeoutLocked(TimePoint now) const;
    // Waits for the device or a wake-up; the device's poll events (0: none,
    // or the poll failed: a device it cannot poll is gone).
    short PollDevice(const IoTurn& turn);
    void ConsumeWakeups();
    void ServeDevice(const IoTurn& turn, short revents);
    void TakeInputUnlessPollersDo(bool hangup);
    // Writes pending output as far as the device takes it; after a hang-up
    // (`hangup`), output it still did not take marks the device gone.
    void WriteOutput(bool hangup);

    const int m_fd;
    const int m_wakeFd;
    const bool m_overlapped;
    std::thread m_ioThread;
    std::mutex m_readLock;      // held from a read of the device until its bytes are delivered
    std::vector<BYTE> m_chunk;  // the read buffer, under m_readLock
    // Threads polling the device (PollSource); it stays open for them.
    struct Poller {
        int wakeFd;
        bool output;  // it watches for room to write too
    };
    std::vector<Poller> m_pollers;
    // The I/O thread's part in the device's input and output while threads
    // poll: it watches, or it steps aside and looks again at m_stepAsideEnd,
    // or it rests until the last poller leaves (DecideDeviceWatchLocked).
    enum class DeviceWatch { Watching, SteppedAside, Resting };
    DeviceWatch m_deviceWatch = DeviceWatch::Watching;
    TimePoint m_stepAsideEnd{};
    TimePoint m_lastLook{};                   // when the I/O thread last decided while stepped aside
    TimePoint m_lastPollEnd{};                // when the last poller left
    TimePoint m_ioLookAt = TimePoint::max();  // when the I/O thread looks again unwoken

    bool m_closed = false;
    bool m_gone = false;
    bool m_inputStalled = false;  // the I/O thread stopped reading: input buffer full
    ByteRing m_input;
    unsigned long m_inputGeneration = 0;  // counts input purges
    std::deque<ReadOp> m_reads;
    std::deque<WriteOp> m_writes;
    std::optional<WaitOp> m_wait;
    std::set<OVERLAPPED*> m_busyRecords;
    DWORD m_mask = 0;
    bool m_eventCharSeen = false;
    COMMTIMEOUTS m_timeouts{};
    DCB m_state;  // what was last set; the device's own settings are read over it
};

}  // namespace platform::kernel
