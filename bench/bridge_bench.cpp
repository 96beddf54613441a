// Benchmark of the bridge: the Zavhost program (its real main window,
// offscreen, service started by --listen) between a pseudo-terminal device
// (COM1) and a loopback TCP client, beside socat (TCP-LISTEN to the same kind
// of pseudo-terminal) in the same run. Every byte is checked on arrival.
//
// Run: build/bench/bridge_bench [megabytes] [turns]
//
//  1. device -> client throughput, and the bridge's CPU seconds per MB;
//  2. client -> device likewise;
//  3. round trip of one byte client -> device -> echo -> client (each turn's
//     median and p99);
//  4. the bridge's CPU use at a steady 11.5 KB/s in 16-byte writes (a
//     115200-baud line), each way and both at once.
// Transfers are made at a size that is a whole number of 1000-byte reads and
// at one that is not.
// CPU is the whole bridge process (all its threads), read from /proc.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/loopback.h"
#include "tests/support/pty_device.h"

namespace {

using namespace benchsupport;

char PatternByte(size_t i) { return static_cast<char>((i * 131 + i / 256) & 0xFF); }

// One bridge under test: a device (pseudo-terminal), the process that
// bridges it, and a connected client.
struct Bridge {
    const char* name;
    testsupport::PtyDevice* device;
    pid_t pid;
    int client;
};

std::string PatternBytes(size_t size) {
    std::string all(size, '\0');
    for (size_t i = 0; i < size; ++i) all[i] = PatternByte(i);
    return all;
}

// Reads `size` bytes from `fd` (the client's socket or the device's master)
// and checks each against the pattern; false when one is missing or wrong.
bool ReceivePattern(int fd, size_t size) {
    std::vector<char> buffer(1 << 16);
    size_t got = 0;
    while (got < size) {
        if (!WaitReadable(fd, 30000)) return false;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] != PatternByte(got + i)) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Runs `send` (which sends `size` pattern bytes from one end) on a thread of
// its own while the other end, `fd`, receives and checks them; returns
// seconds, or a negative number when bytes were missing or wrong.
template <typename Sender>
double TimedTransfer(int fd, size_t size, Sender send) {
    const auto start = Clock::now();
    std::thread sender(send);
    const bool ok = ReceivePattern(fd, size);
    const double seconds = Seconds(start);
    sender.join();
    return ok ? seconds : -1;
}

double DeviceToClient(Bridge& b, size_t size) {
    const std::string all = PatternBytes(size);
    return TimedTransfer(b.client, size, [&] { b.device->Write(all, 120000); });
}

double ClientToDevice(Bridge& b, size_t size) {
    const std::string all = PatternBytes(size);
    return TimedTransfer(b.device->Master(), size, [&] {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::send(b.client, all.data() + done, std::min<size_t>(size - done, 65536), MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    });
}

// What the transfers of a turn in one direction took: wall seconds, and the
// bridge's CPU seconds meanwhile.
struct TransferCost {
    double seconds = 0;
    double cpuSeconds = 0;
};

// Transfers each size in turn with `transfer`; throws when a byte was lost or changed.
TransferCost TransferEachSize(Bridge& b, double (*transfer)(Bridge&, size_t), const size_t (&sizes)[2],
                              const char* direction) {
    TransferCost cost;
    const double cpu0 = ProcessCpu(b.pid);
    for (size_t size : sizes) {
        const double seconds = transfer(b, size);
        if (seconds < 0) throw std::runtime_error(std::string(b.name) + ": bytes lost or changed, " + direction);
        cost.seconds += seconds;
    }
    cost.cpuSeconds = ProcessCpu(b.pid) - cpu0;
    return cost;
}

// One byte client -> device, echoed by the device, back to the client (ms).
double RoundTrip(Bridge& b, int index) {
    const char out = static_cast<char>('a' + index % 26);
    char in = 0;
    const auto start = Clock::now();
    if (::send(b.client, &out, 1, MSG_NOSIGNAL) != 1) return -1;
    if (!WaitReadable(b.device->Master(), 5000) || ::read(b.device->Master(), &in, 1) != 1 || in != out) return -1;
    if (!b.device->Write(&in, 1, 5000)) return -1;
    if (!WaitReadable(b.client, 5000) || ::recv(b.client, &in, 1, 0) != 1 || in != out) return -1;
    return Seconds(start) * 1000.0;
}

// `count` round trips, appended to `times` (ms); false when one failed.
bool RoundTrips(Bridge& b, int count, std::vector<double>& times) {
    for (int i = 0; i < count; ++i) {
        const double ms = RoundTrip(b, i);
        if (ms < 0) return false;
        times.push_back(ms);
    }
    return true;
}

enum class Flow { DeviceToClient, ClientToDevice, BothWays };

// CPU share of one core while a steady `bytesPerSecond` flows for `seconds`,
// in writes of `writeSize` bytes (a 115200-baud line gives 11.5 KB/s).
double SteadyCpuShare(Bridge& b, Flow flow, int bytesPerSecond, int writeSize, double seconds) {
    std::atomic<bool> stop{false};
    const double cpu0 = ProcessCpu(b.pid);
    const auto start = Clock::now();
    // Both ends read all the time, so nothing backs up.
    auto drain = [&](int fd, bool socket) {
        std::vector<char> buffer(1 << 16);
        while (!stop)
            if (WaitReadable(fd, 50))
                socket ? ::recv(fd, buffer.data(), buffer.size(), 0) : ::read(fd, buffer.data(), buffer.size());
    };
    std::thread clientReader(drain, b.client, true);
    std::thread deviceReader(drain, b.device->Master(), false);
    const std::string piece(static_cast<size_t>(writeSize), 'r');
    const auto interval = std::chrono::nanoseconds(1'000'000'000LL * writeSize / bytesPerSecond);
    auto next = Clock::now();
    while (Seconds(start) < seconds) {
        if (flow != Flow::ClientToDevice) b.device->Write(piece, 5000);
        if (flow != Flow::DeviceToClient) ::send(b.client, piece.data(), piece.size(), MSG_NOSIGNAL);
        next += interval;
        std::this_thread::sleep_until(next);
    }
    const double wall = Seconds(start);
    const double cpu = ProcessCpu(b.pid) - cpu0;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    clientReader.join();
    deviceReader.join();
    return cpu / wall;
}

void Warm(Bridge& b) {
    if (RoundTrip(b, 0) < 0) throw std::runtime_error(std::string(b.name) + ": no round trip");
}

}  // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 8.0;
    // Each measure is taken in turns, the bridge and socat alternately, a few
    // times over; the median of the turns is reported, so that other load on
    // the machine falls on both alike. The CPU shares of a few percent swing
    // from one window to the next with where the scheduler puts the
    // benchmark's own threads: more turns give steadier medians.
    const int turns = argc > 2 ? std::atoi(argv[2]) : 7;
    if (megabytes <= 0 || turns < 1) {
        std::fprintf(stderr, "usage: bridge_bench [megabytes] [turns]\n");
        return 2;
    }
    // Each transfer is made twice a turn: once a size that is not a whole
    // number of 1000-byte reads, once a size that is.
    const size_t sizes[2] = {static_cast<size_t>(megabytes * 1024 * 1024) + 7,
                             static_cast<size_t>(megabytes * 1000) * 1000};
    std::printf("# bridge benchmark: %s %.0f %d\n", argv[0], megabytes, turns);
    std::printf("# Zavhost's real window (%s --listen PORT --bind 127.0.0.1, offscreen, COM1 = a pseudo-terminal)\n",
                ZAVHOST_PROGRAM);
    std::printf("# beside: socat TCP-LISTEN:PORT,bind=127.0.0.1,reuseaddr FILE:<pty>,raw,echo=0\n");
    std::printf("# %zu and %zu bytes each way a turn, every byte checked; CPU = the bridging process, all threads\n",
                sizes[0], sizes[1]);
    std::fflush(stdout);

    try {
        // Zavhost on device A.
        const auto host = StartHost(HostKind::Program);
        Bridge zavhost{"zavhost", &host->device, host->process->Pid(), Connect(host->port)};
        OpenHostPort(*host, zavhost.client);
        Warm(zavhost);

        // socat on device B.
        testsupport::PtyDevice deviceB;
        const unsigned socatPort = testsupport::FreePort();
        testsupport::ChildProcess socat(
            {"socat", "TCP-LISTEN:" + std::to_string(socatPort) + ",bind=127.0.0.1,reuseaddr",
             "FILE:" + deviceB.SlavePath() + ",raw,echo=0"},
            {.output = testsupport::ChildProcess::Stream::Inherit});
        if (!socat.Started()) throw std::runtime_error("socat is needed for the comparison");
        Bridge reference{"socat", &deviceB, socat.Pid(), Connect(socatPort)};
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // socat opens the device after the accept
        Warm(reference);

        constexpr int kRoundTripsPerTurn = 1000;
        constexpr int kSteadyRate = 11500, kSteadyWrite = 16;
        constexpr double kSteadySeconds = 4.0;
        Bridge* bridges[2] = {&zavhost, &reference};
        const double mb = static_cast<double>(sizes[0] + sizes[1]) / (1024.0 * 1024.0);
        // Round trips: each turn's median and p99, and every trip pooled.
        std::vector<double> down[2], downCpu[2], up[2], upCpu[2], rtt[2], rtt50[2], rtt99[2], steadyDown[2],
            steadyUp[2], steadyBoth[2];
        const auto quantile = [](std::vector<double> v, double q) {
            std::sort(v.begin(), v.end());
            return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
        };
        for (int turn = 0; turn < turns; ++turn) {
            for (int i = 0; i < 2; ++i) {
                Bridge& b = *bridges[i];
                const TransferCost downCost = TransferEachSize(b, DeviceToClient, sizes, "device to client");
                const TransferCost upCost = TransferEachSize(b, ClientToDevice, sizes, "client to device");
                down[i].push_back(mb / downCost.seconds);
                downCpu[i].push_back(downCost.cpuSeconds / mb);
                up[i].push_back(mb / upCost.seconds);
                upCpu[i].push_back(upCost.cpuSeconds / mb);
                const size_t tripsBefore = rtt[i].size();
                if (!RoundTrips(b, kRoundTripsPerTurn, rtt[i]))
                    throw std::runtime_error(std::string(b.name) + ": a round trip failed");
                steadyDown[i].push_back(
                    SteadyCpuShare(b, Flow::DeviceToClient, kSteadyRate, kSteadyWrite, kSteadySeconds));
                steadyUp[i].push_back(
                    SteadyCpuShare(b, Flow::ClientToDevice, kSteadyRate, kSteadyWrite, kSteadySeconds));
                steadyBoth[i].push_back(SteadyCpuShare(b, Flow::BothWays, kSteadyRate, kSteadyWrite, kSteadySeconds));
                const std::vector<double> trips(rtt[i].begin() + static_cast<std::ptrdiff_t>(tripsBefore),
                                                rtt[i].end());
                rtt50[i].push_back(quantile(trips, 0.5));
                rtt99[i].push_back(quantile(trips, 0.99));
                std::printf(
                    "# turn %d %-8s %7.2f / %7.2f MB/s, %6.4f / %6.4f CPU s/MB, steady %5.2f / %5.2f / %5.2f %%, "
                    "round trip p50 %6.3f p99 %6.3f ms, on processor %d\n",
                    turn + 1, b.name, down[i].back(), up[i].back(), downCpu[i].back(), upCpu[i].back(),
                    steadyDown[i].back() * 100, steadyUp[i].back() * 100, steadyBoth[i].back() * 100, rtt50[i].back(),
                    rtt99[i].back(), LastProcessor(b.pid));
                std::fflush(stdout);
            }
        }
        const auto median = [&](const std::vector<double>& v) { return quantile(v, 0.5); };
        enum { kDown, kDownCpu, kUp, kUpCpu, kRtt50, kRtt99, kSteadyDown, kSteadyUp, kSteadyBoth, kMeasures };
        double r[2][kMeasures];
        for (int i = 0; i < 2; ++i) {
            r[i][kDown] = median(down[i]);
            r[i][kDownCpu] = median(downCpu[i]);
            r[i][kUp] = median(up[i]);
            r[i][kUpCpu] = median(upCpu[i]);
            r[i][kRtt50] = median(rtt50[i]);
            r[i][kRtt99] = median(rtt99[i]);
            r[i][kSteadyDown] = median(steadyDown[i]);
            r[i][kSteadyUp] = median(steadyUp[i]);
            r[i][kSteadyBoth] = median(steadyBoth[i]);
            std::printf(
                "%-8s device->client %7.2f MB/s %6.4f CPU s/MB | client->device %7.2f MB/s %6.4f CPU s/MB | "
                "round trip p50 %6.3f ms p99 %6.3f ms | %d B/s in %d-byte writes: %5.2f %% / %5.2f %% / %5.2f %% CPU "
                "(device->client / client->device / both)\n",
                bridges[i]->name, r[i][kDown], r[i][kDownCpu], r[i][kUp], r[i][kUpCpu], r[i][kRtt50], r[i][kRtt99],
                kSteadyRate, kSteadyWrite, r[i][kSteadyDown] * 100, r[i][kSteadyUp] * 100, r[i][kSteadyBoth] * 100);
        }
        const auto ratio = [&](int measure) { return r[1][measure] > 0 ? r[0][measure] / r[1][measure] : 0.0; };
        std::printf("ratios zavhost/socat (medians of %d turns):\n", turns);
        std::printf("  throughput device->client %.2f, client->device %.2f (target >= 1.0)\n", ratio(kDown),
                    ratio(kUp));
        std::printf("  CPU per MB device->client %.2f, client->device %.2f (target <= 1.0)\n", ratio(kDownCpu),
                    ratio(kUpCpu));
        std::printf("  steady-rate CPU device->client %.2f, client->device %.2f, both %.2f (target <= 1.2)\n",
                    ratio(kSteadyDown), ratio(kSteadyUp), ratio(kSteadyBoth));
        std::printf("  one-byte round trip p50 %.2f (target <= 1.0), p99 %.2f (target <= 1.2)\n", ratio(kRtt50),
                    ratio(kRtt99));
        const auto pooled = [&](double q) { return quantile(rtt[0], q) / quantile(rtt[1], q); };
        std::printf("  (every round trip of the turns pooled: p50 %.2f, p99 %.2f)\n", pooled(0.5), pooled(0.99));
        ::close(zavhost.client);
        ::close(reference.client);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bridge_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
