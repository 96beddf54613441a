// Benchmark of the bridge: Zavhost's real main window (bridge_host, its
// service started) between a pseudo-terminal device (COM1) and a loopback TCP
// client, beside socat (TCP-LISTEN to the same kind of pseudo-terminal) in the
// same run. Every byte is checked on arrival.
//
//  1. device -> client throughput, and the bridge's CPU seconds per MB;
//  2. client -> device likewise;
//  3. round trip of one byte client -> device -> echo -> client (median);
//  4. the bridge's CPU use while the device streams a steady 11.5 KB/s.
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
#include "tests/server/pty_device.h"

namespace {

using namespace benchsupport;

char PatternByte(size_t i) { return static_cast<char>((i * 131 + i / 256) & 0xFF); }

// One bridge under test: a device (pseudo-terminal), the process that
// bridges it, and a connected client.
struct Bridge {
    const char* name;
    ptytest::PtyDevice* device;
    pid_t pid;
    int client;
};

// Sends `size` pattern bytes from one end and checks them at the other;
// returns seconds, or a negative number when bytes were missing or wrong.
double DeviceToClient(Bridge& b, size_t size) {
    std::string all(size, '\0');
    for (size_t i = 0; i < size; ++i) all[i] = PatternByte(i);
    const auto start = Clock::now();
    std::thread writer([&] { b.device->Write(all, 120000); });
    std::vector<char> buffer(1 << 16);
    size_t got = 0;
    bool ok = true;
    while (got < size && ok) {
        if (!WaitReadable(b.client, 30000)) break;
        const ssize_t n = ::recv(b.client, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) ok &= buffer[i] == PatternByte(got + i);
        got += static_cast<size_t>(n);
    }
    const double seconds = Seconds(start);
    writer.join();
    return ok && got == size ? seconds : -1;
}

double ClientToDevice(Bridge& b, size_t size) {
    std::string all(size, '\0');
    for (size_t i = 0; i < size; ++i) all[i] = PatternByte(i);
    const auto start = Clock::now();
    std::thread writer([&] {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::send(b.client, all.data() + done, std::min<size_t>(size - done, 65536), MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    });
    size_t got = 0;
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    while (got < size && ok) {
        if (!WaitReadable(b.device->Master(), 30000)) break;
        const ssize_t n = ::read(b.device->Master(), buffer.data(), buffer.size());
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) ok &= buffer[i] == PatternByte(got + i);
        got += static_cast<size_t>(n);
    }
    const double seconds = Seconds(start);
    writer.join();
    return ok && got == size ? seconds : -1;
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

double MedianRoundTrip(Bridge& b, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const double ms = RoundTrip(b, i);
        if (ms < 0) return -1;
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// CPU share of one core while the device sends `bytesPerSecond` for `seconds`.
double SteadyCpuShare(Bridge& b, int bytesPerSecond, double seconds) {
    constexpr int kTickMs = 10;
    const int perTick = bytesPerSecond * kTickMs / 1000;
    std::atomic<bool> stop{false};
    size_t expected = 0;
    const double cpu0 = ProcessCpu(b.pid);
    const auto start = Clock::now();
    std::thread reader([&] {
        std::vector<char> buffer(1 << 16);
        while (!stop)
            if (WaitReadable(b.client, 50)) ::recv(b.client, buffer.data(), buffer.size(), 0);
    });
    auto next = Clock::now();
    while (Seconds(start) < seconds) {
        b.device->Write(std::string(static_cast<size_t>(perTick), 'r'), 5000);
        expected += static_cast<size_t>(perTick);
        next += std::chrono::milliseconds(kTickMs);
        std::this_thread::sleep_until(next);
    }
    const double wall = Seconds(start);
    const double cpu = ProcessCpu(b.pid) - cpu0;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    reader.join();
    return cpu / wall;
}

void Warm(Bridge& b) {
    if (RoundTrip(b, 0) < 0) throw std::runtime_error(std::string(b.name) + ": no round trip");
}

}  // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 8.0;
    const size_t size = static_cast<size_t>(megabytes * 1024 * 1024) + 7;  // not a whole number of 1000-byte reads
    std::printf("# bridge benchmark: %s %.0f\n", argv[0], megabytes);
    std::printf("# Zavhost's real window (%s PORT, service started, COM1 = a pseudo-terminal)\n", BRIDGE_HOST);
    std::printf("# beside: socat TCP-LISTEN:PORT,bind=127.0.0.1,reuseaddr FILE:<pty>,raw,echo=0\n");
    std::printf("# %.0f MB each way, every byte checked; CPU = the bridging process, all threads\n", megabytes);
    std::fflush(stdout);

    try {
        // Zavhost on device A.
        ptytest::DevicesFolder devices;
        ptytest::PtyDevice deviceA;
        devices.Map(1, deviceA.SlavePath());
        const unsigned hostPort = FreePort();
        Process host({BRIDGE_HOST, std::to_string(hostPort)},
                     {"QT_QPA_PLATFORM=offscreen", std::string("XDG_CONFIG_HOME=") + std::getenv("XDG_CONFIG_HOME")},
                     true);
        if (!host.WaitLine("listening")) throw std::runtime_error("bridge_host did not start its service");
        Bridge zavhost{"zavhost", &deviceA, host.Pid(), Connect(hostPort)};
        const std::string line = "COM1:115200,8,N,1";
        ::send(zavhost.client, line.data(), line.size(), MSG_NOSIGNAL);
        if (!host.WaitLine("port open")) throw std::runtime_error("bridge_host did not open COM1");
        Warm(zavhost);

        // socat on device B.
        ptytest::PtyDevice deviceB;
        const unsigned socatPort = FreePort();
        Process socat({"socat", "TCP-LISTEN:" + std::to_string(socatPort) + ",bind=127.0.0.1,reuseaddr",
                       "FILE:" + deviceB.SlavePath() + ",raw,echo=0"},
                      {}, false);
        Bridge reference{"socat", &deviceB, socat.Pid(), Connect(socatPort)};
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // socat opens the device after the accept
        Warm(reference);

        // Each measure is taken in turns, the bridge and socat alternately, a
        // few times over; the median of the turns is reported, so that other
        // load on the machine falls on both alike.
        constexpr int kTurns = 5;
        Bridge* bridges[2] = {&zavhost, &reference};
        const double mb = static_cast<double>(size) / (1024.0 * 1024.0);
        std::vector<double> down[2], downCpu[2], up[2], upCpu[2], rtt[2], steady[2];
        for (int turn = 0; turn < kTurns; ++turn) {
            for (int i = 0; i < 2; ++i) {
                Bridge& b = *bridges[i];
                double cpu0 = ProcessCpu(b.pid);
                const double downSeconds = DeviceToClient(b, size);
                downCpu[i].push_back((ProcessCpu(b.pid) - cpu0) / mb);
                cpu0 = ProcessCpu(b.pid);
                const double upSeconds = ClientToDevice(b, size);
                upCpu[i].push_back((ProcessCpu(b.pid) - cpu0) / mb);
                if (downSeconds < 0 || upSeconds < 0)
                    throw std::runtime_error(std::string(b.name) + ": bytes lost or changed");
                down[i].push_back(mb / downSeconds);
                up[i].push_back(mb / upSeconds);
                rtt[i].push_back(MedianRoundTrip(b, 300));
                steady[i].push_back(SteadyCpuShare(b, 11500, 3.0));
            }
        }
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        double r[2][6];
        for (int i = 0; i < 2; ++i) {
            r[i][0] = median(down[i]);
            r[i][1] = median(downCpu[i]);
            r[i][2] = median(up[i]);
            r[i][3] = median(upCpu[i]);
            r[i][4] = median(rtt[i]);
            r[i][5] = median(steady[i]);
            std::printf("%-8s device->client %7.2f MB/s %6.3f CPU s/MB | client->device %7.2f MB/s %6.3f CPU s/MB | "
                        "round trip median %6.3f ms | 11.5 KB/s steady: %5.2f %% CPU\n",
                        bridges[i]->name, r[i][0], r[i][1], r[i][2], r[i][3], r[i][4], r[i][5] * 100);
        }
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("ratios zavhost/socat (medians of %d turns): device->client throughput %.2f (target >= 0.5), "
                    "client->device throughput %.2f (target >= 0.5), both >= 1 MB/s: %s, "
                    "CPU per MB %.2f / %.2f (target <= 2), round trip %.2f (target <= 1.5), steady CPU %.2f\n",
                    kTurns, ratio(r[0][0], r[1][0]), ratio(r[0][2], r[1][2]),
                    r[0][0] >= 1.0 && r[0][2] >= 1.0 ? "yes" : "no", ratio(r[0][1], r[1][1]),
                    ratio(r[0][3], r[1][3]), ratio(r[0][4], r[1][4]), ratio(r[0][5], r[1][5]));
        ::close(zavhost.client);
        ::close(reference.client);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bridge_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
