// What the bridge benchmarks share: CPU and memory readings of a process, a
// loopback client, and the bridging process run as a child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace benchsupport {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from);

// CPU seconds a process has used (all threads, user and system).
double ProcessCpu(pid_t pid);
// The peak resident memory of a process so far (VmHWM), in kilobytes; -1 when unknown.
long PeakResidentKb(pid_t pid);

// A TCP port on 127.0.0.1 that nothing listens on right now.
unsigned FreePort();
// Connects to 127.0.0.1:port (retrying while the server starts), with TCP_NODELAY.
int Connect(unsigned port);
bool WaitReadable(int fd, int timeoutMs);

// A child process; its standard output can be read line by line (when piped);
// standard input is a pipe closed to end it. Killed at the end if still there.
class Process {
public:
    Process(std::vector<std::string> args, const std::vector<std::string>& extraEnv, bool pipeOutput);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    pid_t Pid() const { return m_pid; }
    // Waits for a line starting with `prefix`; lines before it are skipped
    // ("box: ..." lines are shown on standard error).
    bool WaitLine(const std::string& prefix, int timeoutMs = 20000);

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_buffer;
};

}  // namespace benchsupport
