// A program started for a test: its standard output is read line by line, its
// standard input is a pipe from the test, and it is stopped when the object
// goes: by closing that pipe or by SIGTERM, then SIGKILL if it lingers. It
// is also killed when the test process dies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    enum class StopBy { Signal, ClosingInput };
    struct Options {
        std::vector<std::string> setEnv{};     // "NAME=value", in place of an inherited NAME
        std::vector<std::string> removeEnv{};  // names left out of the inherited environment
        StopBy stopBy = StopBy::Signal;
        bool errorToOutput = false;            // standard error comes back with standard output
    };

    // Starts `argv[0]` (looked up on PATH when it has no slash) with `argv`
    // and the current environment as `options` change it. Standard output
    // comes back through ReadLine; standard error goes where the test's goes,
    // unless `errorToOutput`.
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_started; }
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
    // True once it has ended by itself or been stopped; Status() then holds
    // its exit status as waitpid gives it.
    bool Exited() { return m_started && !Running(); }
    int Status() const { return m_status; }

private:
    pid_t m_pid = -1;
    bool m_started = false;
    int m_stdout = -1;
    int m_stdin = -1;
    StopBy m_stopBy;
    std::string m_buffered;
    int m_status = 0;
};

}  // namespace testsupport
