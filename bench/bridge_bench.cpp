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

#include "tests/server/pty_device.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

char PatternByte(size_t i) { return static_cast<char>((i * 131 + i / 256) & 0xFF); }

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// CPU seconds a process has used (all threads, user and system). The
// scheduler's nanosecond count of each thread is summed; the clock-tick
// figures of /proc/PID/stat (10 ms a tick) are too coarse for a process
// that uses a few hundredths of a second per run. Ticks are the fallback.
double ProcessCpu(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    if (DIR* tasks = ::opendir((base + "/task").c_str())) {
        unsigned long long ns = 0;
        bool any = false;
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream schedstat(base + "/task/" + entry->d_name + "/schedstat");
            unsigned long long onCpu = 0;
            if (schedstat >> onCpu) {
                ns += onCpu;
                any = true;
            }
        }
        ::closedir(tasks);
        if (any) return static_cast<double>(ns) / 1e9;
    }
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

unsigned FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

int Connect(unsigned port) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
}

bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

// A child process; its standard output can be read line by line (when piped);
// standard input is a pipe closed to end it. Killed at the end if still there.
class Process {
public:
    Process(std::vector<std::string> args, const std::vector<std::string>& extraEnv, bool pipeOutput) {
        int in[2], out[2] = {-1, -1};
        if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (pipeOutput && ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        if (pipeOutput) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("cannot start " + args[0]);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        m_in = in[1];
        if (pipeOutput) {
            ::close(out[1]);
            m_out = out[0];
        }
    }
    ~Process() {
        if (m_in >= 0) ::close(m_in);
        int status;
        for (int i = 0; i < 100 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }
    pid_t Pid() const { return m_pid; }
    // Waits for a line starting with `prefix`; lines before it are skipped.
    bool WaitLine(const std::string& prefix, int timeoutMs = 20000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            size_t nl;
            while ((nl = m_buffer.find('\n')) != std::string::npos) {
                const std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                if (line.rfind("box: ", 0) == 0) std::fprintf(stderr, "bridge: %s\n", line.c_str());
                if (line.rfind(prefix, 0) == 0) return true;
            }
            if (!WaitReadable(m_out, 100)) continue;
            char chunk[512];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) return false;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
        return false;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_buffer;
};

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
