/*
 * Runs a program as a child process with pipes on its standard streams and ends it on demand. The
 * constructor makes the pipes, builds the environment and forks; the parent keeps one end of each
 * pipe. Both line readers share ReadLineFrom, which keeps text past a newline for the next call.
 * Signal, WaitForExit and Stop go through Running, which collects the exit status, stores it in
 * m_status and sets m_pid to -1, so a collected process is never signalled or waited for again.
 */
#include "tests/system/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace systemtest {

namespace {

// Without an '=' find gives npos and substr returns the whole text, so "A=b" and a bare "A" both
// give "A".
std::string NameOf(const std::string& variable) { return variable.substr(0, variable.find('=')); }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                           StopBy stopBy, Error error)
    : m_stopBy(stopBy) {
    int pipeFds[2];
    int inputFds[2];
    int errorFds[2] = {-1, -1};
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    if (pipe2(inputFds, O_CLOEXEC) != 0) return;
    if (error == Error::Capture && pipe2(errorFds, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The inherited environment without the variables the test sets or takes out.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string name = NameOf(*e);
        bool changed = false;
        for (const auto& x : extraEnv) changed = changed || NameOf(x) == name;
        if (!changed) envStrings.emplace_back(*e);
    }
    // A bare name was dropped from the inherited list by the loop above and is not added here,
    // which is what unsets it.
    for (const auto& e : extraEnv)
        if (e.find('=') != std::string::npos) envStrings.push_back(e);
    // These pointers lead into envStrings, so the list must be complete first: a later push_back
    // could move the strings.
    std::vector<char*> env;
    for (auto& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);

    // fork rather than posix_spawn: the child asks to be killed when the test
    // process dies, so that a crashed test leaves no display or server behind.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The kernel sends this signal when the thread that forked ends, so create the object on a
        // thread that outlives the child.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect would send no signal; the changed parent id
        // reveals that case.
        if (getppid() != parent) _exit(127);
        // dup2 copies lack the close-on-exec flag, so they survive execve while the original pipe
        // ends close.
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(inputFds[0], STDIN_FILENO);
        if (errorFds[1] >= 0) dup2(errorFds[1], STDERR_FILENO);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    if (pid > 0) m_pid = pid;
    // With the parent's copy of the write end closed, a read reports the end once no process holds
    // the other one.
    close(pipeFds[1]);
    close(inputFds[0]);
    m_stdout = pipeFds[0];
    m_stdin = inputFds[1];
    if (errorFds[1] >= 0) close(errorFds[1]);
    m_stderr = errorFds[0];
}

ChildProcess::~ChildProcess() {
    Stop();
    if (m_stdout >= 0) close(m_stdout);
    if (m_stderr >= 0) close(m_stderr);
    if (m_stdin >= 0) close(m_stdin);
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
    return ReadLineFrom(m_stdout, m_buffered, line, timeout);
}

bool ChildProcess::ReadErrorLine(std::string& line, std::chrono::milliseconds timeout) {
    return ReadLineFrom(m_stderr, m_bufferedError, line, timeout);
}

bool ChildProcess::ReadLineFrom(int fd, std::string& buffered, std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto newline = buffered.find('\n');
        if (newline != std::string::npos) {
            line = buffered.substr(0, newline);
            buffered.erase(0, newline + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (fd < 0 || left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline check above ends the
        // loop.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[1024];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return false;
        if (n > 0) buffered.append(buf, static_cast<std::size_t>(n));
    }
}

void ChildProcess::Signal(int signal) {
    // Running must come first: m_pid may be -1, and kill with -1 would address every process the
    // test may signal.
    if (Running()) kill(m_pid, signal);
}

int ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_status;
}

bool ChildProcess::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    // WNOHANG makes waitpid return 0 at once while the child still runs.
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_status = status;
        m_pid = -1;
        return false;
    }
    return true;
}

int ChildProcess::Stop(std::chrono::milliseconds timeout) {
    if (!Running()) return m_status;
    if (m_stopBy == StopBy::ClosingInput && m_stdin >= 0) {
        close(m_stdin);
        m_stdin = -1;
    } else {
        kill(m_pid, SIGTERM);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Running()) {
        kill(m_pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait needs no deadline.
        waitpid(m_pid, &m_status, 0);
        m_pid = -1;
    }
    return m_status;
}

}  // namespace systemtest
