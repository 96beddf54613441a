// A program started for a test: its standard output is read line by line, its
// standard input is a pipe from the test, and it is stopped when the object
// goes: by closing that pipe or by SIGTERM, then SIGKILL if it lingers. It
// is also killed when the test process dies. Its standard error goes where
// the test's goes, or is read line by line like its output (CaptureError).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace systemtest {

class ChildProcess {
public:
    enum class StopBy { Signal, ClosingInput };
    enum class Error { Inherit, Capture };

    // Starts `argv[0]` with `argv` and the current environment changed by
    // `extraEnv`: "NAME=value" sets NAME (replacing an inherited value), a
    // bare "NAME" takes it out. Standard output comes back through ReadLine;
    // standard error through ReadErrorLine when captured.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                 StopBy stopBy = StopBy::Signal, Error error = Error::Inherit);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The next line of standard output (without its ending); false when none
    // came within `timeout` or the output ended.
    bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
    // The same for standard error (captured only).
    bool ReadErrorLine(std::string& line, std::chrono::milliseconds timeout);
    // Sends `signal` to it.
    void Signal(int signal);
    // Waits up to `timeout` for it to end by itself; its status as waitpid
    // gives it, or -1 (and it still runs) when it did not end.
    int WaitForExit(std::chrono::milliseconds timeout);
    // Asks it to end (closes its input or sends SIGTERM) and waits up to
    // `timeout`, then kills it.
    // Returns its exit status as waitpid gives it.
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True while it runs.
    bool Running();

private:
    static bool ReadLineFrom(int fd, std::string& buffered, std::string& line, std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_stderr = -1;
    int m_stdin = -1;
    StopBy m_stopBy;
    std::string m_buffered;
    std::string m_bufferedError;
    int m_status = 0;
};

}  // namespace systemtest
