#include "bench/bench_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

namespace benchsupport {

namespace {

// The fields of /proc/PID/stat, numbered as proc(5) numbers them from 1 (field
// N is element N - 1); the name (field 2) may hold spaces and is left empty.
std::vector<std::string> StatFields(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return {};
    std::vector<std::string> fields{text.substr(0, text.find(' ')), ""};
    std::istringstream rest(text.substr(close + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

}  // namespace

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
    const auto fields = StatFields(pid);
    if (fields.size() < 15) return 0;
    const unsigned long long utime = std::stoull(fields[13]), stime = std::stoull(fields[14]);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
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

namespace {

// Waits for the host's line starting with `prefix`; its message boxes before
// that are shown on standard error.
bool WaitForHost(Host& host, const std::string& prefix) {
    std::vector<std::string> skipped;
    const bool seen = host.process->WaitForLine(prefix, std::chrono::seconds(20), &skipped);
    for (const auto& line : skipped)
        if (line.rfind("box: ", 0) == 0) std::fprintf(stderr, "zavhost: %s\n", line.c_str());
    return seen;
}

}  // namespace

std::unique_ptr<Host> StartHost(HostKind kind) {
    using testsupport::ChildProcess;
    auto host = std::make_unique<Host>();
    host->kind = kind;
    host->devices.Map(1, host->device.SlavePath());
    host->port = testsupport::FreePort();
    // The devices folder has made itself this process's XDG_CONFIG_HOME.
    const ChildProcess::Options options{
        .env = {"QT_QPA_PLATFORM=offscreen"},
        .stopBy = kind == HostKind::Harness ? ChildProcess::StopBy::ClosingInput : ChildProcess::StopBy::Signal};
    if (kind == HostKind::Program) {
        host->process = std::make_unique<ChildProcess>(
            std::vector<std::string>{ZAVHOST_PROGRAM, "--listen", std::to_string(host->port), "--bind", "127.0.0.1"},
            options);
        // --listen starts the service as the window opens; Connect retries until it listens.
        if (!host->process->Started()) throw std::runtime_error("Zavhost did not start");
        return host;
    }
    host->process =
        std::make_unique<ChildProcess>(std::vector<std::string>{ZAVHOST_HARNESS, std::to_string(host->port)}, options);
    if (!host->process->Started() || !WaitForHost(*host, "listening"))
        throw std::runtime_error("zavhost_harness did not start its service");
    return host;
}

void OpenHostPort(Host& host, int client) {
    const std::string line = "COM1:115200,8,N,1";
    ::send(client, line.data(), line.size(), MSG_NOSIGNAL);
    if (host.kind == HostKind::Harness) {
        if (!WaitForHost(host, "port: open")) throw std::runtime_error("zavhost_harness did not open COM1");
        return;
    }
    // The program says nothing: it has opened the port once it holds the
    // port's lock, and the configuration line has then been read whole.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (host.device.PortReleased()) {
        if (Clock::now() > deadline) throw std::runtime_error("Zavhost did not open COM1");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

long PeakResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

int LastProcessor(pid_t pid) {
    const auto fields = StatFields(pid);
    return fields.size() >= 39 ? std::atoi(fields[38].c_str()) : -1;
}

}  // namespace benchsupport
