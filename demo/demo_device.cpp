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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("zavlink-demo-device: pseudo-terminal");
        return 1;
    }
    const char* slaveName = ptsname(master);
    if (!slaveName) {
        std::perror("zavlink-demo-device: ptsname");
        return 1;
    }
    const std::string devicePath = slaveName;

    // Keep the device side open ourselves: without it, reads on our side fail
    // whenever no program has the device open (between two connections).
    // It starts raw, as a serial line does; the opener sets its own settings.
    int keepOpen = open(devicePath.c_str(), O_RDWR | O_NOCTTY);
    if (keepOpen < 0) {
        std::perror("zavlink-demo-device: open device side");
        return 1;
    }
    termios raw{};
    tcgetattr(keepOpen, &raw);
    cfmakeraw(&raw);
    cfsetspeed(&raw, B9600);
    tcsetattr(keepOpen, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    if (!options.linkPath.empty()) {
        std::error_code ec;
        std::filesystem::path link(options.linkPath);
        if (link.has_parent_path()) std::filesystem::create_directories(link.parent_path(), ec);
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(devicePath, link, ec);
        if (ec) {
            std::cerr << "zavlink-demo-device: cannot link " << options.linkPath << ": " << ec.message() << "\n";
            return 1;
        }
    }

    std::ofstream log;
    if (!options.logPath.empty()) log.open(options.logPath, std::ios::app);

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::cout << devicePath << std::endl;

    demo::LineDevice device;
    while (!g_stop) {
        pollfd p{master, POLLIN, 0};
        int ready = poll(&p, 1, device.HasPartialLine() ? kLineIdleMs : 500);
        std::string replies;
        if (ready > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) replies = device.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
        } else if (ready == 0) {
            replies = device.Flush();
        }
        for (const auto& line : device.TakeReceivedLines()) {
            if (log.is_open()) {
                log << "rx " << demo::Quote(line) << " at " << demo::Describe(CurrentSettings(master)) << "\n";
            }
        }
        // The log is on disk before the answer leaves, so whoever sees the
        // answer finds the log complete.
        if (!replies.empty() && log.is_open()) log << "tx " << demo::Quote(replies) << "\n";
        if (log.is_open()) log.flush();
        if (!replies.empty()) {
            const demo::LineSettings settings = CurrentSettings(master);
            usleep(demo::TransmitMicros(settings, replies.size()));
            WriteAll(master, replies);
        }
    }

    if (!options.linkPath.empty()) {
        std::error_code ec;
        std::filesystem::remove(options.linkPath, ec);
    }
    close(keepOpen);
    close(master);
    return 0;
}
