// zavlink-demo-device: a simulated serial device on a pseudo-terminal, for
// trying Zavlink without serial hardware.
//
//   zavlink-demo-device [--link PATH] [--log PATH]
//
// It makes a pseudo-terminal, prints the path of its device side (the end a
// serial program opens, /dev/pts/N) on the first line of standard output, and
// then answers what is written to that device:
//   - a line "AT" (any case, blanks around it ignored) is answered "OK\r\n";
//   - any other line is echoed back, followed by "\r\n".
// A line ends with CR or LF, or when no further byte comes for a moment
// (a terminal client sends what was typed without a line ending).
// Replies go out at the speed of the line settings the device was opened
// with. A pseudo-terminal keeps the baud rate and the stop bits the opener
// sets; it always carries 8 data bits without parity, whatever was asked.
//
// --link PATH  makes PATH a symbolic link to the device (parent folders are
//              made; an old link there is replaced) and removes it at exit.
// --log PATH   appends one line per event: each line received, with the line
//              settings in force, and each reply.
//
// It runs until SIGINT or SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "demo/line_device.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// A line without an ending counts as complete after this much silence.
constexpr int kLineIdleMs = 150;

struct Options {
    std::string linkPath;
    std::string logPath;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--link" || arg == "--log") && i + 1 < argc) {
            (arg == "--link" ? options.linkPath : options.logPath) = argv[++i];
        } else {
            std::cerr << "usage: zavlink-demo-device [--link PATH] [--log PATH]\n";
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The settings the opener set on the device side (the pseudo-terminal's two
// ends share them).
demo::LineSettings CurrentSettings(int master) {
    termios t{};
    if (tcgetattr(master, &t) != 0) return {};
    return demo::SettingsFromTermios(t);
}

// A file descriptor, closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    void Close() {
        if (m_fd >= 0) close(m_fd);
    }

    int m_fd;
};

// The pseudo-terminal: our side (the master, non-blocking), the device side's
// path, and the device side held open by us.
struct PseudoTerminal {
    Descriptor master;
    std::string devicePath;
    Descriptor keepOpen;
};

// Opens the pseudo-terminal's master; false (after saying why) when it cannot.
bool OpenMaster(PseudoTerminal& pty) {
    pty.master = Descriptor(posix_openpt(O_RDWR | O_NOCTTY));
    if (!pty.master.valid() || grantpt(pty.master.get()) != 0 || unlockpt(pty.master.get()) != 0) {
        std::perror("zavlink-demo-device: pseudo-terminal");
        return false;
    }
    const char* slaveName = ptsname(pty.master.get());
    if (!slaveName) {
        std::perror("zavlink-demo-device: ptsname");
        return false;
    }
    pty.devicePath = slaveName;
    fcntl(pty.master.get(), F_SETFL, fcntl(pty.master.get(), F_GETFL) | O_NONBLOCK);
    return true;
}

// Keeps the device side open ourselves: without it, reads on our side fail
// whenever no program has the device open (between two connections). It
// starts raw, as a serial line does; the opener sets its own settings.
bool HoldDeviceSide(PseudoTerminal& pty) {
    pty.keepOpen = Descriptor(open(pty.devicePath.c_str(), O_RDWR | O_NOCTTY));
    if (!pty.keepOpen.valid()) {
        std::perror("zavlink-demo-device: open device side");
        return false;
    }
    termios raw{};
    tcgetattr(pty.keepOpen.get(), &raw);
    cfmakeraw(&raw);
    cfsetspeed(&raw, B9600);
    tcsetattr(pty.keepOpen.get(), TCSANOW, &raw);
    return true;
}

// Makes `linkPath` a symbolic link to the device, replacing an old one.
bool LinkDevice(const std::string& linkPath, const std::string& devicePath) {
    std::error_code ec;
    const std::filesystem::path link(linkPath);
    if (link.has_parent_path()) std::filesystem::create_directories(link.parent_path(), ec);
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(devicePath, link, ec);
    if (ec) std::cerr << "zavlink-demo-device: cannot link " << linkPath << ": " << ec.message() << "\n";
    return !ec;
}

void CatchStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Waits for bytes written to the device and feeds them to the line device; a
// pending line ends after kLineIdleMs of silence. Returns the answers due.
std::string TakeInput(int master, demo::LineDevice& device) {
    pollfd p{master, POLLIN, 0};
    const int ready = poll(&p, 1, device.HasPartialLine() ? kLineIdleMs : 500);
    if (ready == 0) return device.Flush();
    if (ready < 0 || !(p.revents & POLLIN)) return {};
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    return n > 0 ? device.Feed(std::string_view(buf, static_cast<std::size_t>(n))) : std::string();
}

// Logs the lines received and the answers. The log is on disk before the
// answer leaves, so whoever sees the answer finds the log complete.
void LogExchange(std::ofstream& log, int master, const std::vector<std::string>& lines, const std::string& replies) {
    if (!log.is_open()) return;
    for (const auto& line : lines)
        log << "rx " << demo::Quote(line) << " at " << demo::Describe(CurrentSettings(master)) << "\n";
    if (!replies.empty()) log << "tx " << demo::Quote(replies) << "\n";
    log.flush();
}

// Sends the answers at the pace of the line settings the opener set.
void Answer(int master, const std::string& replies) {
    if (replies.empty()) return;
    usleep(demo::TransmitMicros(CurrentSettings(master), replies.size()));
    WriteAll(master, replies);
}

void ServeUntilStopped(int master, std::ofstream& log) {
    demo::LineDevice device;
    while (!g_stop) {
        const std::string replies = TakeInput(master, device);
        LogExchange(log, master, device.TakeReceivedLines(), replies);
        Answer(master, replies);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    PseudoTerminal pty;
    if (!OpenMaster(pty) || !HoldDeviceSide(pty)) return 1;
    if (!options.linkPath.empty() && !LinkDevice(options.linkPath, pty.devicePath)) return 1;
    std::ofstream log;
    if (!options.logPath.empty()) log.open(options.logPath, std::ios::app);
    CatchStopSignals();

    std::cout << pty.devicePath << std::endl;
    ServeUntilStopped(pty.master.get(), log);

    std::error_code ec;
    if (!options.linkPath.empty()) std::filesystem::remove(options.linkPath, ec);
    return 0;
}
