// Benchmark of the serial port engine on a pseudo-terminal, beside socat.
//
// Read:  the device streams N MB; the engine hands them to its owner window.
// Write: the owner queues N MB; the engine writes them to the device.
// socat moves the same bytes between the same kind of pseudo-terminal and a
// pipe, in the same run. Every byte is checked on arrival. CPU is counted for
// everything but the thread that plays the device (for the engine: its
// watcher, the port's I/O thread and the owner's thread; for socat: socat).
// Then paced runs at 1 MB/s (each way, then both at once) with the engine's CPU share.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/event_pump.h"
#include "platform/core/message_box.h"
#include "platform/core/wnd.h"
#include "server/comm_port.h"
#include "tests/support/pty_device.h"
#include "tests/support/child_process.h"
#include "tests/support/recording_sink.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 1;

inline char PatternByte(size_t i) { return static_cast<char>((i * 131 + i / 256) & 0xFF); }

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = PatternByte(i);
    return bytes;
}

double ProcessCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

struct Result {
    double seconds = 0;
    double cpu = 0;
    size_t bytes = 0;
    size_t wrong = 0;
    double Rate() const { return static_cast<double>(bytes) / seconds; }
    double CpuPerMB() const { return cpu / (static_cast<double>(bytes) / 1e6); }
};

void Print(const char* what, const Result& r) {
    std::printf("  %-34s %9.2f MB/s  %8.4f CPU s/MB  %s\n", what, r.Rate() / 1e6, r.CpuPerMB(),
                r.wrong == 0 ? "all bytes checked, in order" : "BYTES WRONG OR MISSING");
    if (r.wrong) std::printf("    %zu bytes wrong or missing\n", r.wrong);
}

// The engine's owner: checks every byte handed to it against the pattern.
class CheckingOwner : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
        if (message == WM_PORT_RXCHAR) {
            const auto* data = reinterpret_cast<const PortRxData*>(wParam);
            for (DWORD i = 0; i < data->count; ++i)
                if (static_cast<char>(data->bytes[i]) != PatternByte(received + i)) ++wrong;
            received += data->count;
        }
        return 0;
    }
    size_t received = 0;
    size_t wrong = 0;
};

// Device streams `size` bytes (paced at `rate` bytes/s when rate > 0) into the engine.
// When `writeToo`, the owner meanwhile queues as many bytes at the same pace.
struct EngineRun {
    Result read, write;
};

EngineRun RunEngine(size_t size, double rate, bool doRead, bool doWrite) {
    testsupport::PtyDevice device;
    testsupport::DevicesFolder devices;
    devices.Map(kPort, device.SlavePath());
    CheckingOwner owner;
    owner.CreateMessageWindow();
    CCommPort port;
    if (!port.Open(&owner, kPort, 115200, 'N', 8, 1, commport::kLinkEventMask, commport::kLinkWriteBufferSize) ||
        !port.StartWatcher()) {
        std::fprintf(stderr, "cannot open the pseudo-terminal as COM%d\n", kPort);
        std::exit(1);
    }
    // The watcher purges the port as it starts: wait until a byte has gone through it.
    port.QueueWrite("S");
    while (device.Read(1, 100) != "S") platform::ProcessEvents(10);
    const std::string bytes = Pattern(size);
    const size_t slice = rate > 0 ? static_cast<size_t>(rate / 100) : 65536;  // 10 ms of the pace

    std::atomic<bool> deviceDone{false};
    std::atomic<size_t> deviceRead{0};
    std::atomic<size_t> deviceWrong{0};
    std::atomic<double> deviceCpu{0};
    const auto start = Clock::now();
    const double cpuStart = ProcessCpu();
    std::thread deviceSide([&] {
        size_t sent = 0, got = 0;
        auto next = Clock::now();
        while ((doRead && sent < size) || (doWrite && got < size)) {
            if (doRead && sent < size && Clock::now() >= next) {
                const size_t n = std::min(slice, size - sent);
                device.Write(bytes.data() + sent, n);
                sent += n;
                if (rate > 0) next += std::chrono::milliseconds(10);
            }
            if (doWrite && got < size) {
                const std::string in = device.Read(std::min<size_t>(65536, size - got), 1);
                for (size_t i = 0; i < in.size(); ++i)
                    if (in[i] != PatternByte(got + i)) ++deviceWrong;
                got += in.size();
                deviceRead = got;
            } else if (rate > 0) {
                std::this_thread::sleep_until(next);
            }
        }
        deviceCpu = ThreadCpu();
        deviceDone = true;
    });

    size_t queued = 0;
    auto nextQueue = Clock::now();
    double readSeconds = 0, writeSeconds = 0;
    while (!deviceDone || (doRead && owner.received < size)) {
        bool queuedNow = false;
        if (doWrite && queued < size && Clock::now() >= nextQueue && queued - deviceRead < (1u << 20)) {
            const size_t n = std::min(slice, size - queued);
            port.QueueWrite(bytes.data() + queued, static_cast<int>(n));
            queued += n;
            queuedNow = true;
            if (rate > 0) nextQueue += std::chrono::milliseconds(10);
        }
        // Sleeps until a notification comes or the pace asks for more, never spins.
        int wait = 10;
        if (queuedNow && rate == 0)
            wait = 0;
        else if (doWrite && queued < size && rate > 0)
            wait = static_cast<int>(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(nextQueue - Clock::now()).count(), 0, 10));
        platform::ProcessEvents(wait);
        if (doRead && !readSeconds && owner.received >= size) readSeconds = Seconds(start);
        if (doWrite && !writeSeconds && deviceRead >= size) writeSeconds = Seconds(start);
        if (Seconds(start) > 600) break;
    }
    deviceSide.join();
    const double seconds = Seconds(start);
    const double cpu = ProcessCpu() - cpuStart - deviceCpu;
    EngineRun run;
    run.read = Result{readSeconds ? readSeconds : seconds, cpu, size,
                      owner.wrong + (size > owner.received ? size - owner.received : 0)};
    run.write = Result{writeSeconds ? writeSeconds : seconds, cpu, size,
                       deviceWrong + (size > deviceRead ? size - deviceRead : 0)};
    if (doRead && doWrite) run.read.seconds = run.write.seconds = seconds;
    return run;
}

// socat between a pseudo-terminal's slave side and a pipe, as a child
// process: the pty's bytes to its standard output, or its standard input to the pty.
std::unique_ptr<testsupport::ChildProcess> StartSocat(const std::string& slave, bool fromDevice) {
    const std::string tty = "OPEN:" + slave + ",rawer";
    auto socat = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{"socat", "-u", "-b", "65536", fromDevice ? tty : "STDIN", fromDevice ? "STDOUT" : tty},
        testsupport::ChildProcess::Options{.stopBy = fromDevice ? testsupport::ChildProcess::StopBy::Signal
                                                                : testsupport::ChildProcess::StopBy::ClosingInput});
    if (!socat->Started()) {
        std::fprintf(stderr, "socat is needed for the comparison\n");
        std::exit(1);
    }
    return socat;
}

Result RunSocat(size_t size, bool fromDevice) {
    testsupport::PtyDevice device;
    const auto socat = StartSocat(device.SlavePath(), fromDevice);
    // socat makes the line raw when it opens it; let it get there first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string bytes = Pattern(size);
    Result r;
    r.bytes = size;
    const auto start = Clock::now();
    size_t got = 0;
    if (fromDevice) {
        std::thread writer([&] { device.Write(bytes); });
        char buffer[65536];
        while (got < size) {
            const ssize_t n = read(socat->OutputFd(), buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[i] != PatternByte(got + static_cast<size_t>(i))) ++r.wrong;
            got += static_cast<size_t>(n);
        }
        r.seconds = Seconds(start);
        writer.join();
        socat->Stop();
        r.cpu = socat->CpuSeconds();
    } else {
        std::thread writer([&] {
            size_t sent = 0;
            while (sent < size) {
                const ssize_t n = write(socat->InputFd(), bytes.data() + sent, std::min<size_t>(65536, size - sent));
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
        });
        while (got < size) {
            const std::string in = device.Read(std::min<size_t>(65536, size - got), 10000);
            if (in.empty()) break;
            for (size_t i = 0; i < in.size(); ++i)
                if (in[i] != PatternByte(got + i)) ++r.wrong;
            got += in.size();
        }
        r.seconds = Seconds(start);
        writer.join();
        socat->Stop();
        r.cpu = socat->CpuSeconds();
    }
    r.wrong += size - got;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
    const int pacedSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const size_t size = megabytes * 1000 * 1000;
    // Reports of the engine would be boxes; here they are printed.
    testsupport::PrintBoxes(stderr);

    std::printf("Serial engine benchmark: CCommPort on a pseudo-terminal, beside socat\n");
    std::printf("Command: %s %zu %d\n", argv[0], megabytes, pacedSeconds);
    std::printf("Bytes: %zu MB each way (every byte checked); CPU: all threads but the device side\n\n", megabytes);

    const EngineRun engineRead = RunEngine(size, 0, true, false);
    const Result socatRead = RunSocat(size, true);
    const EngineRun engineWrite = RunEngine(size, 0, false, true);
    const Result socatWrite = RunSocat(size, false);

    std::printf("Reading (device -> owner / pipe), full speed:\n");
    Print("engine (WM_PORT_RXCHAR to owner)", engineRead.read);
    Print("socat (pty -> pipe)", socatRead);
    std::printf("  ratio engine/socat: throughput %.2f, CPU per MB %.2f\n\n", engineRead.read.Rate() / socatRead.Rate(),
                engineRead.read.CpuPerMB() / socatRead.CpuPerMB());
    std::printf("Writing (QueueWrite / pipe -> device), full speed:\n");
    Print("engine (QueueWrite)", engineWrite.write);
    Print("socat (pipe -> pty)", socatWrite);
    std::printf("  ratio engine/socat: throughput %.2f, CPU per MB %.2f\n\n",
                engineWrite.write.Rate() / socatWrite.Rate(), engineWrite.write.CpuPerMB() / socatWrite.CpuPerMB());

    const size_t pacedSize = static_cast<size_t>(pacedSeconds) * 1000 * 1000;
    std::printf("Paced at 1 MB/s for %d s (engine CPU share of one core):\n", pacedSeconds);
    size_t pacedWrong = 0;
    auto paced = [&](const char* what, bool doRead, bool doWrite) {
        const EngineRun run = RunEngine(pacedSize, 1e6, doRead, doWrite);
        const Result& r = doRead ? run.read : run.write;
        const size_t wrong = (doRead ? run.read.wrong : 0) + (doWrite ? run.write.wrong : 0);
        pacedWrong += wrong;
        std::printf("  %-34s %9.2f MB/s  %5.1f%% CPU  %s\n", what, static_cast<double>(pacedSize) / r.seconds / 1e6,
                    100.0 * r.cpu / r.seconds, wrong == 0 ? "all bytes checked, in order" : "BYTES WRONG OR MISSING");
    };
    paced("reading (device -> owner)", true, false);
    paced("writing (QueueWrite -> device)", false, true);
    paced("both at once", true, true);
    const bool ok =
        engineRead.read.wrong + engineWrite.write.wrong + socatRead.wrong + socatWrite.wrong + pacedWrong == 0;
    return ok ? 0 : 1;
}
