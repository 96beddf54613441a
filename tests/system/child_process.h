// A program started for a test: its standard output is read line by line, and
// it is stopped (SIGTERM, then SIGKILL) when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace systemtest {

class ChildProcess {
public:
    // Starts `argv[0]` with `argv` and the current environment plus `extraEnv`
    // ("NAME=value"). Standard output comes back through ReadLine; standard
    // error goes where the test's goes.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The next line of standard output (without its ending); false when none
    // came within `timeout` or the output ended.
    bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
    // Asks it to end (SIGTERM) and waits up to `timeout`, then kills it.
    // Returns its exit status as waitpid gives it.
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True while it runs.
    bool Running();

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_buffered;
    int m_status = 0;
};

}  // namespace systemtest
