// Pseudo-terminal devices for tests and benchmarks: a master side
// that plays the serial device, and a slave side that the engine opens as COMn
// through a devices folder (XDG_CONFIG_HOME/zavlink/devices/comN -> slave).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// A private XDG_CONFIG_HOME with an empty zavlink/devices folder, for as long
// as the object lives.
class DevicesFolder {
public:
    DevicesFolder() {
        char pattern[] = "/tmp/zavlink-devices-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        std::filesystem::create_directories(Folder());
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadOld = old != nullptr;
        if (old) m_old = old;
        setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
    }
    ~DevicesFolder() {
        if (m_hadOld)
            setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    DevicesFolder(const DevicesFolder&) = delete;
    DevicesFolder& operator=(const DevicesFolder&) = delete;

    std::filesystem::path Folder() const { return m_root / "zavlink" / "devices"; }
    // Makes COM<n> name `target` (which need not exist).
    void Map(int portNumber, const std::string& target) const {
        const auto entry = Folder() / ("com" + std::to_string(portNumber));
        std::error_code ignored;
        std::filesystem::remove(entry, ignored);
        std::filesystem::create_symlink(target, entry);
    }
    // Makes the entry `entryName` (any name, e.g. "com03") a symbolic link to
    // `target` (which need not exist), replacing what was there.
    void Link(const std::string& entryName, const std::filesystem::path& target) const {
        const auto entry = Folder() / entryName;
        std::error_code ignored;
        std::filesystem::remove(entry, ignored);
        std::filesystem::create_symlink(target, entry);
    }

private:
    std::filesystem::path m_root;
    std::string m_old;
    bool m_hadOld = false;
};

// One pseudo-terminal. The test keeps a slave descriptor of its own open, to
// read the line settings back and to see whether the port's lock is held.
class PtyDevice {
public:
    PtyDevice() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        m_slavePath = ptsname(m_master);
        m_slave = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_slave < 0) throw std::runtime_error("cannot open the slave side");
    }
    ~PtyDevice() {
        CloseMaster();
        if (m_slave >= 0) close(m_slave);
    }
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    int Master() const { return m_master; }
    int Slave() const { return m_slave; }

    // Writes all of `bytes` to the device side; false if that took longer than `timeoutMs`.
    bool Write(const std::string& bytes, int timeoutMs = 20000) { return Write(bytes.data(), bytes.size(), timeoutMs); }
    bool Write(const std::vector<unsigned char>& bytes, int timeoutMs = 20000) {
        return Write(reinterpret_cast<const char*>(bytes.data()), bytes.size(), timeoutMs);
    }
    bool Write(const char* data, size_t size, int timeoutMs = 20000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = write(m_master, data + done, size - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (!WaitFor(POLLOUT, deadline)) return false;
        }
        return true;
    }

    // Reads from the device side until `size` bytes came or `timeoutMs` passed.
    std::string Read(size_t size, int timeoutMs = 20000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string bytes;
        char buffer[65536];
        while (bytes.size() < size) {
            const ssize_t n = read(m_master, buffer, std::min(sizeof buffer, size - bytes.size()));
            if (n > 0) {
                bytes.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            if (!WaitFor(POLLIN, deadline)) break;
        }
        return bytes;
    }

    // Reads what arrives on the device side within `timeoutMs`.
    std::string ReadFor(int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string bytes;
        char buffer[65536];
        while (Clock::now() < deadline) {
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            WaitFor(POLLIN, deadline);
        }
        return bytes;
    }

    // Reads whatever the device side has right now.
    std::string ReadWaiting() {
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = read(m_master, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
        return bytes;
    }

    // The device goes away, as when an adapter is pulled.
    void CloseMaster() {
        if (m_master >= 0) close(m_master);
        m_master = -1;
    }

    // True when nobody holds the port's lock (the engine has closed it).
    bool PortReleased() const {
        if (flock(m_slave, LOCK_EX | LOCK_NB) != 0) return false;
        flock(m_slave, LOCK_UN);
        return true;
    }

    termios SlaveSettings() const {
        termios t{};
        tcgetattr(m_slave, &t);
        return t;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool WaitFor(short events, Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{m_master, events, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        return true;
    }

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

}  // namespace testsupport
