// A program started for a test: its standard output is read line by line, its
// standard input is a pipe from the test, and it is stopped when the object
// goes: by closing that pipe or by SIGTERM, then SIGKILL if it lingers. It
// is also killed when the test process dies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace systemtest {

class ChildProcess {
public:
    enum class StopBy { Signal, ClosingInput };

    // Starts `argv[0]` with `argv` and the current environment plus `extraEnv`
    // ("NAME=value"). Standard output comes back through ReadLine; standard
    // error goes where the test's goes.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                 StopBy stopBy = StopBy::Signal);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The next line of standard output (without its ending); false when none
    // came within `timeout` or the output ended.
    bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
    // Asks it to end (closes its input or sends SIGTERM) and waits up to
    // `timeout`, then kills it.
    // Returns its exit status as waitpid gives it.
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True while it runs.
    bool Running();

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_stdin = -1;
    StopBy m_stopBy;
    std::string m_buffered;
    int m_status = 0;
};

}  // namespace systemtest
