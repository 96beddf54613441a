// The demonstration device: its answers, and the real program on a
// pseudo-terminal opened as a serial program opens it.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "demo/line_device.h"
#include "tests/support/child_process.h"

namespace {

using namespace std::chrono_literals;

struct AnswerCase {
    const char* name;
    std::string written;
    std::string answered;
};

class LineDeviceAnswers : public ::testing::TestWithParam<AnswerCase> {};

// Joins what Feed and Flush return, so one body covers lines with and without an ending: "AT"
// alone is completed only by Flush.
TEST_P(LineDeviceAnswers, AnswersCompletedLines) {
    demo::LineDevice device;
    std::string answered = device.Feed(GetParam().written);
    answered += device.Flush();
    EXPECT_EQ(answered, GetParam().answered);
}

// Blanks and letter case do not matter for AT, but the whole line must match: ATI is echoed. In
// the CR LF case an extra empty line would show up as an additional answer. The last argument
// turns each name into part of a test name, so names must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Lines, LineDeviceAnswers,
                         ::testing::Values(AnswerCase{"AttentionWithoutEnding", "AT", "OK\r\n"},
                                           AnswerCase{"AttentionLowerCaseWithBlanks", " at \r\n", "OK\r\n"},
                                           AnswerCase{"OtherLineEchoed", "hello", "hello\r\n"},
                                           AnswerCase{"CrLfEndsOneLine", "ATI\r\nAT\r\n", "ATI\r\nOK\r\n"},
                                           AnswerCase{"EmptyLinesIgnored", "\r\n\n\r", ""},
                                           AnswerCase{"ChineseEchoed", "你好\n", "你好\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineDevice, PartialLineWaitsForItsEnding) {
    demo::LineDevice device;
    EXPECT_EQ(device.Feed("A"), "");
    EXPECT_TRUE(device.HasPartialLine());
    // The line is put together from two Feed calls, and a CR alone completes it without waiting
    // for an LF.
    EXPECT_EQ(device.Feed("T\r"), "OK\r\n");
    EXPECT_FALSE(device.HasPartialLine());
    EXPECT_EQ(device.TakeReceivedLines(), std::vector<std::string>{"AT"});
}

// Reads from `fd` until `expected` has arrived or the deadline passes.
std::string ReadUntil(int fd, const std::string& expected, std::chrono::milliseconds timeout = 10s) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.find(expected) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 100 ms at a time so that the deadline is checked again even when nothing
        // arrives.
        if (poll(&p, 1, 100) > 0) {
            char buf[256];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Returns everything read, also after a timeout, so a caller's comparison shows missing or
    // surplus bytes.
    return got;
}

struct SettingsCase {
    const char* name;
    speed_t speed;
    // Control bits for character size, parity and stop bits; the test clears the old ones before
    // setting these.
    tcflag_t flags;
    const char* described;
};

class DemoDeviceProgram : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(DemoDeviceProgram, AnswersOverThePseudoTerminalAndLogsTheSettings) {
    // The process id and the case name keep runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zavlink-demo-test-" + std::to_string(getpid()) + "-" + GetParam().name);
    std::filesystem::create_directories(dir);
    // Only the outer folder exists so far; the program itself has to create the ones between it
    // and the link.
    const auto link = dir / "zavlink" / "devices" / "com1";
    const auto logPath = dir / "device.log";
    {
        testsupport::ChildProcess device({ZAVLINK_DEMO_DEVICE, "--link", link.string(), "--log", logPath.string()});
        ASSERT_TRUE(device.Started());
        std::string devicePath;
        // Waiting for this line also makes sure the link is there before it is read and opened.
        ASSERT_TRUE(device.ReadLine(devicePath, 10s));
        EXPECT_EQ(std::filesystem::read_symlink(link), devicePath);

        // O_NOCTTY keeps the device from becoming the test's controlling terminal.
        const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        // Without raw mode the terminal could echo input or translate line endings, and the exact
        // comparisons below would fail.
        cfmakeraw(&t);
        // Comes after cfmakeraw, which changes these bits too but leaves CSTOPB alone. CS8 with
        // CSTOPB gives 8N2, and CS8 alone gives 8N1.
        t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | GetParam().flags | CREAD | CLOCAL;
        cfsetspeed(&t, GetParam().speed);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);

        ASSERT_EQ(write(fd, "AT", 2), 2);  // no line ending, as a terminal client sends it
        EXPECT_EQ(ReadUntil(fd, "OK\r\n"), "OK\r\n");
        ASSERT_EQ(write(fd, "ping\r\n", 6), 6);
        EXPECT_EQ(ReadUntil(fd, "ping\r\n"), "ping\r\n");
        close(fd);

        // A second opener after the first has gone is answered too.
        const int again = open(link.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(again, 0);
        ASSERT_EQ(write(again, "AT\n", 3), 3);
        EXPECT_EQ(ReadUntil(again, "OK\r\n"), "OK\r\n");
        close(again);

        EXPECT_EQ(device.Stop(), 0);
    }
    // symlink_status looks at the link itself; following it would report a leftover dangling link
    // as absent.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    std::ifstream log(logPath);
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find(std::string("rx \"AT\" at ") + GetParam().described), std::string::npos) << text.str();
    // The doubled backslashes match a log that spells the line ending as visible escapes, not as
    // control characters.
    EXPECT_NE(text.str().find("tx \"OK\\r\\n\""), std::string::npos) << text.str();
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Settings, DemoDeviceProgram,
                         ::testing::Values(SettingsCase{"Fast8N1", B115200, CS8, "115200 8N1"},
                                           SettingsCase{"SlowTwoStopBits", B9600, CS8 | CSTOPB, "9600 8N2"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
