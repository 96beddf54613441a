/*
 * Plays the far end of a serial line for tests and gives the process a private folder of port
 * entries. PseudoTerminal opens a non-blocking master and keeps the slave's path; sending and
 * receiving alternate a direct write or read with a short poll, so each loop can watch its own
 * deadline. PortFolder points XDG_CONFIG_HOME at a new temporary folder and puts the old value
 * back when destroyed, so it must exist before the variable is read. The variable belongs to the
 * whole process, so folders with overlapping lifetimes must be destroyed in reverse order.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace kernel_test {

PseudoTerminal::PseudoTerminal() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[128] = {};
    if (ptsname_r(m_master, name, sizeof name) != 0) {
        throw std::runtime_error("no pseudo-terminal name");
    }
    m_slavePath = name;
    // Without O_NONBLOCK a read or write could block inside the kernel, and the deadlines in Send
    // and Receive would never be checked.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() { CloseMaster(); }

void PseudoTerminal::Send(const std::vector<unsigned char>& bytes) {
    std::size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // EAGAIN means the terminal's buffer is full until the slave side reads; it and EINTR lead
        // to another try, other errors throw.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error("master write failed");
        }
        // Checked only when a write made no progress, so a transfer that keeps moving may run past
        // the 20 seconds.
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("master write stalled");
        }
        pollfd fd{m_master, POLLOUT, 0};
        poll(&fd, 1, 100);
    }
}

void PseudoTerminal::Send(const std::string& text) { Send(std::vector<unsigned char>(text.begin(), text.end())); }

std::vector<unsigned char> PseudoTerminal::Receive(std::size_t count, int timeoutMs) {
    std::vector<unsigned char> bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<unsigned char> chunk(65536);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        // The read is capped at what is still missing, so bytes beyond `count` stay in the
        // terminal for the next call. A failed read counts as no data yet; on timeout the result
        // is shorter than `count`.
        const ssize_t n = ::read(m_master, chunk.data(), std::min(chunk.size(), count - bytes.size()));
        if (n > 0) {
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
            continue;
        }
        pollfd fd{m_master, POLLIN, 0};
        poll(&fd, 1, 50);
    }
    return bytes;
}

std::vector<unsigned char> PseudoTerminal::ReceiveFor(int timeoutMs) {
    std::vector<unsigned char> bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<unsigned char> chunk(65536);
    // Runs for the full time even after data came, so a test can also show that nothing more
    // arrives.
    while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::read(m_master, chunk.data(), chunk.size());
        if (n > 0) {
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
            continue;
        }
        pollfd fd{m_master, POLLIN, 0};
        poll(&fd, 1, 20);
    }
    return bytes;
}

void PseudoTerminal::CloseMaster() {
    if (m_master >= 0) {
        ::close(m_master);
        // Makes a second call harmless, such as the destructor's after a test has hung up.
        m_master = -1;
    }
}

PortFolder::PortFolder() {
    char pattern[] = "/tmp/zavlink-ports-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("no temporary folder");
    }
    m_root = pattern;
    m_devices = m_root + "/zavlink/devices";
    std::filesystem::create_directories(m_devices);
    if (const char* previous = std::getenv("XDG_CONFIG_HOME")) {
        m_previous = previous;
        // Keeps a variable that was set but empty apart from one that was not set at all.
        m_hadPrevious = true;
    }
    setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
}

PortFolder::~PortFolder() {
    if (m_hadPrevious) {
        setenv("XDG_CONFIG_HOME", m_previous.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ignored;
    // The error_code overload reports failures without throwing filesystem errors out of the
    // destructor; symbolic links are removed, not their targets.
    std::filesystem::remove_all(m_root, ignored);
}

void PortFolder::Link(const std::string& name, const std::string& target) {
    std::filesystem::create_symlink(target, m_devices + "/" + name);
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // One last look, so a condition that came true during the final sleep still counts.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::chrono::microseconds ProcessCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto micros = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

}  // namespace kernel_test
