// A program started by a test or a benchmark. Its standard output and error
// are each captured (read line by line, or raw through the descriptor),
// inherited or thrown away; its standard input is a pipe from the caller. It
// is stopped when the object goes: by closing that pipe or by SIGTERM, then
// SIGKILL if it lingers. It is also killed when the caller's process dies, so
// that a crashed test leaves no X server or program behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// How a child is asked to end, and what becomes of each of its output streams.
enum class ChildStopBy { Signal, ClosingInput };
enum class ChildStream { Capture, Inherit, Discard };

struct ChildOptions {
    // Changes to the caller's environment: "NAME=value" sets NAME (replacing
    // an inherited value), a bare "NAME" takes it out.
    std::vector<std::string> env{};
    ChildStopBy stopBy = ChildStopBy::Signal;
    ChildStream output = ChildStream::Capture;
    ChildStream error = ChildStream::Inherit;
};

class ChildProcess {
public:
    using StopBy = ChildStopBy;
    using Stream = ChildStream;
    using Options = ChildOptions;

    // Starts `argv[0]` (a path, or a name looked up on PATH) with `argv`.
    explicit ChildProcess(const std::vector<std::string>& argv, Options options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_started; }
    pid_t Pid() const { return m_pid; }

    // The next line of standard output (without its ending); false when none
    // came within `timeout` or the output ended.
    bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
    // Reads lines until one starts with `prefix`; the lines passed over are
    // appended to `skipped` when given. False after `timeout` or at the end.
    bool WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout,
                     std::vector<std::string>* skipped = nullptr);
    // The next line of standard error (when captured).
    bool ReadErrorLine(std::string& line, std::chrono::milliseconds timeout);
    // All of standard error up to its end (when captured), or what came within `timeout`.
    std::string ReadErrorToEnd(std::chrono::milliseconds timeout);

    // The caller's ends of the captured output and of the input pipe, for raw
    // reads and writes (-1 when there is none).
    int OutputFd() const { return m_stdout; }
    int InputFd() const { return m_stdin; }
    // Closes the input pipe: the program reads the end of its input.
    void CloseInput();

    // Sends `signal` to it.
    void Signal(int signal);
    // Waits up to `timeout` for it to end by itself; its status as waitpid
    // gives it, or -1 (and it still runs) when it did not end.
    int WaitForExit(std::chrono::milliseconds timeout);
    // Asks it to end (closes its input or sends SIGTERM) and waits up to
    // `timeout`, then kills it. Returns its exit status as waitpid gives it.
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True while it runs.
    bool Running();
    // CPU seconds (user and system) it used, once it has ended.
    double CpuSeconds() const { return m_cpuSeconds; }

private:
    static bool ReadLineFrom(int fd, std::string& buffered, std::string& line, std::chrono::milliseconds timeout);
    void Reap(int options);

    pid_t m_pid = -1;
    bool m_started = false;
    int m_stdout = -1;
    int m_stderr = -1;
    int m_stdin = -1;
    StopBy m_stopBy;
    std::string m_buffered;
    std::string m_bufferedError;
    int m_status = 0;
    double m_cpuSeconds = 0;
};

}  // namespace testsupport
