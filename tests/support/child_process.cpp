/*
 * Runs a program as a child with its standard input on a pipe and its output and error inherited,
 * discarded or captured, then reads, signals and reaps it under deadlines. The constructor
 * prepares everything before fork, and the parent keeps only its own pipe ends. The process id
 * stays positive until wait4 has collected the child; the status calls all go through Reap, which
 * stores the exit status once and clears the id. Captured text passes through a buffer per stream,
 * so bytes read beyond one line wait for the next call.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

std::string NameOf(const std::string& variable) { return variable.substr(0, variable.find('=')); }

// `program` itself when it names a path, else the first executable of that name on PATH.
std::string Resolve(const std::string& program) {
    // As in a shell, a slash means a path, and PATH is not searched.
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return program;
}

// The caller's environment changed by `changes` (see ChildProcess::Options::env).
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) {
        const std::string name = NameOf(*e);
        bool changed = false;
        // A bare name among the changes drops the variable; NAME=value drops the old entry here
        // and is appended below, so no name is inherited beside its replacement.
        for (const auto& x : changes) changed = changed || NameOf(x) == name;
        if (!changed) result.emplace_back(*e);
    }
    for (const auto& e : changes)
        if (e.find('=') != std::string::npos) result.push_back(e);
    return result;
}

// Setting -1 makes a second close harmless, so CloseInput, Stop and the destructor can each close
// the same descriptor.
void CloseIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The two ends a stream of the child gets: [0] the caller's, [1] the child's.
bool OpenStream(ChildProcess::Stream stream, int fds[2], bool childReads) {
    fds[0] = fds[1] = -1;
    switch (stream) {
    case ChildProcess::Stream::Inherit: return true;
    case ChildProcess::Stream::Discard:
        // Close-on-exec keeps these descriptors out of other programs the caller starts; a stray
        // copy of a write end would hold back end of file.
        fds[1] = open("/dev/null", (childReads ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        return fds[1] >= 0;
    case ChildProcess::Stream::Capture: {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return false;
        fds[0] = childReads ? p[1] : p[0];
        fds[1] = childReads ? p[0] : p[1];
        return true;
    }
    }
    return false;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Options options) : m_stopBy(options.stopBy) {
    if (argv.empty()) return;
    int out[2], err[2], in[2];
    // A single & rather than &&: all three calls must run even after a failure, since each sets
    // its pair to -1 and the cleanup below reads all six.
    const bool opened = OpenStream(options.output, out, false) & OpenStream(options.error, err, false) &
                        OpenStream(Stream::Capture, in, true);
    if (!opened) {
        for (int* fd : {&out[0], &out[1], &err[0], &err[1], &in[0], &in[1]}) CloseIfOpen(*fd);
        return;
    }
    const std::string program = Resolve(argv[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings = Environment(options.env);
    std::vector<char*> env;
    // These pointers refer into envStrings, which must stay alive and unchanged until execve.
    for (auto& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);

    // fork rather than posix_spawn: the child asks to be killed when the
    // caller dies. Between fork and exec it only makes system calls.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no death signal would come;
        // a changed parent id reveals that.
        if (getppid() != parent) _exit(127);
        // dup2 clears close-on-exec on the copy, so just the standard streams survive execve.
        if (out[1] >= 0) dup2(out[1], STDOUT_FILENO);
        if (err[1] >= 0) dup2(err[1], STDERR_FILENO);
        dup2(in[1], STDIN_FILENO);
        execve(program.c_str(), args.data(), env.data());
        // Reached when execve fails. The caller still sees a started child, which then exits with
        // code 127.
        _exit(127);
    }
    if (pid > 0) {
        m_pid = pid;
        m_started = true;
    }
    // While the parent held the child's write ends, reading would never meet end of file.
    CloseIfOpen(out[1]);
    CloseIfOpen(err[1]);
    CloseIfOpen(in[1]);
    m_stdout = out[0];
    m_stderr = err[0];
    m_stdin = in[0];
}

ChildProcess::~ChildProcess() {
    // Must come before the closes: Stop may end the child by closing its input, and it waits for
    // the exit.
    Stop();
    CloseIfOpen(m_stdout);
    CloseIfOpen(m_stderr);
    CloseIfOpen(m_stdin);
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
    return ReadLineFrom(m_stdout, m_buffered, line, timeout);
}

bool ChildProcess::WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout,
                               std::vector<std::string>* skipped) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Clamped to zero, so that lines already buffered are still examined after the deadline.
        if (!ReadLine(line, std::max(left, std::chrono::milliseconds(0)))) return false;
        if (line.rfind(prefix, 0) == 0) return true;
        if (skipped) skipped->push_back(line);
    }
}

bool ChildProcess::ReadErrorLine(std::string& line, std::chrono::milliseconds timeout) {
    return ReadLineFrom(m_stderr, m_bufferedError, line, timeout);
}

std::string ChildProcess::ReadErrorToEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Starts with what ReadErrorLine read but did not hand out.
    std::string text = std::move(m_bufferedError);
    m_bufferedError.clear();
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (m_stderr < 0 || left.count() <= 0) return text;
        pollfd p{m_stderr, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[1024];
        const ssize_t n = read(m_stderr, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return text;
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
    }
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
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked after the buffer, so a complete line is returned even with a zero timeout.
        if (fd < 0 || left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[1024];
        const ssize_t n = read(fd, buf, sizeof buf);
        // End of file: text without a final newline stays in the buffer and is not reported as a
        // line.
        if (n == 0) return false;
        if (n > 0) buffered.append(buf, static_cast<std::size_t>(n));
    }
}

void ChildProcess::CloseInput() { CloseIfOpen(m_stdin); }

void ChildProcess::Signal(int signal) {
    // An uncollected child keeps its process id, so the signal cannot reach a stranger that reused
    // the number.
    if (Running()) kill(m_pid, signal);
}

int ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The raw wait status, to be read with WIFEXITED and WEXITSTATUS; -1 above means the time ran
    // out.
    return m_status;
}

void ChildProcess::Reap(int options) {
    if (m_pid <= 0) return;
    int status = 0;
    rusage usage{};
    // With WNOHANG, wait4 returns 0 while the child runs, and nothing is changed.
    if (wait4(m_pid, &status, options, &usage) != m_pid) return;
    m_status = status;
    // User plus system time: 1 s 250000 us and 0 s 500000 us give 1.75.
    m_cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m_pid = -1;
}

bool ChildProcess::Running() {
    Reap(WNOHANG);
    return m_pid > 0;
}

int ChildProcess::Stop(std::chrono::milliseconds timeout) {
    if (!Running()) return m_status;
    if (m_stopBy == StopBy::ClosingInput && m_stdin >= 0) {
        CloseInput();
    } else {
        kill(m_pid, SIGTERM);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Running()) {
        // SIGKILL cannot be caught or ignored, so the blocking wait that follows can go without a
        // deadline.
        kill(m_pid, SIGKILL);
        Reap(0);
    }
    return m_status;
}

}  // namespace testsupport
