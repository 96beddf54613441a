// The fake modem lines library, preloaded into this test (CTest sets
// LD_PRELOAD), on a real pseudo-terminal: the lines it keeps and reads, and
// the log of what was asked.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fake_modem_lines_test_termios2.h"
#include "modem_line_log.h"
#include "pty_device.h"

namespace {

using testsupport::EntriesOf;
using testsupport::ModemLineEntry;
using Logged = std::vector<std::pair<std::string, std::string>>;

constexpr int kOutputLines = TIOCM_DTR | TIOCM_RTS;
constexpr int kInputLines = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;

// Drops the timestamps, which differ on each run, so that a whole log can be compared with a
// literal list.
Logged WhatAndValue(const std::vector<ModemLineEntry>& entries) {
    Logged pairs;
    for (const ModemLineEntry& entry : entries) pairs.emplace_back(entry.what, entry.value);
    return pairs;
}

bool LibraryPreloaded() {
    // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the process.
    // That handle counts as a reference, hence the dlclose.
    void* handle = dlopen(ZAVLINK_FAKE_MODEM_LINES, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

class FakeModemLinesTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LibraryPreloaded()) << "run through ctest, or with LD_PRELOAD=" ZAVLINK_FAKE_MODEM_LINES;
        // The output lines are the process's: both on again, before this test's log begins.
        unsetenv("ZAVLINK_FAKE_MODEM_LOG");
        // TIOCMSET records both lines, so with a log still named this call would put a DTR and an
        // RTS entry ahead of what the test expects.
        const int both = kOutputLines;
        ASSERT_EQ(ioctl(pty.Slave(), TIOCMSET, &both), 0);
        lines.UseInThisProcess();
    }

    // The environment belongs to the process and outlives the fixture; left set, it would steer
    // the library in tests that run later.
    void TearDown() override {
        unsetenv("ZAVLINK_FAKE_MODEM_LOG");
        unsetenv("ZAVLINK_FAKE_MODEM_INPUT");
    }

    // Input and output lines come back in one number, so callers mask the half they check. Reading
    // adds nothing to the log, and can therefore be mixed with log checks.
    int ModemLines() {
        int bits = -1;
        EXPECT_EQ(ioctl(pty.Slave(), TIOCMGET, &bits), 0) << errno;
        return bits;
    }

    Logged Log() const { return WhatAndValue(lines.Entries()); }

    testsupport::FakeModemLines lines{ZAVLINK_FAKE_MODEM_LINES};
    testsupport::PtyDevice pty;
};

TEST_F(FakeModemLinesTest, OutputLinesFollowEachCallAndEachSetIsLogged) {
    // Each step starts from the lines the one before left, so their order matters. `logged` holds
    // the entries of that call alone: one for each output line it names, changed or not, with DTR
    // before RTS.
    const struct {
        unsigned long request;
        int bits;
        int linesAfter;
        Logged logged;
    } steps[] = {
        {TIOCMBIC, TIOCM_DTR, TIOCM_RTS, {{"DTR", "0"}}},
        {TIOCMBIC, TIOCM_RTS, 0, {{"RTS", "0"}}},
        {TIOCMBIS, TIOCM_DTR | TIOCM_RTS, TIOCM_DTR | TIOCM_RTS, {{"DTR", "1"}, {"RTS", "1"}}},
        {TIOCMBIS, TIOCM_DTR, TIOCM_DTR | TIOCM_RTS, {{"DTR", "1"}}},
        {TIOCMSET, TIOCM_RTS, TIOCM_RTS, {{"DTR", "0"}, {"RTS", "1"}}},
        {TIOCMBIS, TIOCM_CTS, TIOCM_RTS, {}},  // an input line cannot be set
        {TIOCMSET, TIOCM_DTR | TIOCM_CD, TIOCM_DTR, {{"DTR", "1"}, {"RTS", "0"}}},
    };
    Logged expected;
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "request " << step.request << " bits " << step.bits);
        ASSERT_EQ(ioctl(pty.Slave(), step.request, &step.bits), 0) << errno;
        EXPECT_EQ(ModemLines() & kOutputLines, step.linesAfter);
        // The log is read from its start each time, so the expected entries pile up over the
        // steps.
        expected.insert(expected.end(), step.logged.begin(), step.logged.end());
        EXPECT_EQ(Log(), expected);
    }
}

TEST_F(FakeModemLinesTest, InputLinesComeFromTheFileAtEachRead) {
    EXPECT_EQ(ModemLines() & kInputLines, TIOCM_CTS | TIOCM_DSR | TIOCM_CD) << "no file yet";
    // 0 must mean that no line is up and not fall back to the default. The last value carries
    // TIOCM_DTR, an output line, which has to be masked out.
    for (const int bits : {TIOCM_CTS, TIOCM_DSR, TIOCM_RNG, TIOCM_CD, 0, kInputLines, TIOCM_RNG | TIOCM_DTR}) {
        SCOPED_TRACE(bits);
        lines.SetInputLines(bits);
        EXPECT_EQ(ModemLines() & kInputLines, bits & kInputLines);
        EXPECT_EQ(ModemLines() & kOutputLines, kOutputLines) << "the file sets no output line";
    }
    std::filesystem::remove(lines.InputPath());
    EXPECT_EQ(ModemLines() & kInputLines, TIOCM_CTS | TIOCM_DSR | TIOCM_CD) << "file gone";
    EXPECT_EQ(Log(), Logged{}) << "reading the lines logs nothing";
}

TEST_F(FakeModemLinesTest, BreaksSucceedOnAPseudoTerminalAndAreLogged) {
    const int fd = pty.Slave();
    EXPECT_EQ(ioctl(fd, TIOCSBRK), 0);
    EXPECT_EQ(ioctl(fd, TIOCCBRK), 0);
    EXPECT_EQ(tcsendbreak(fd, 0), 0);
    EXPECT_EQ(tcsendbreak(fd, 300), 0);
    // TCSBRKP counts in deciseconds, so 2 is logged as 200. The tcsendbreak durations above are
    // logged just as they were passed.
    EXPECT_EQ(ioctl(fd, TCSBRKP, 2), 0);
    // A nonzero TCSBRK argument goes straight to the device, which is why the expected list has no
    // entry for it.
    EXPECT_EQ(ioctl(fd, TCSBRK, 1), 0) << "a drain, not a break";
    const Logged expected = {
        {"BREAK", "1"}, {"BREAK", "0"}, {"SENDBREAK", "0"}, {"SENDBREAK", "300"}, {"SENDBREAK", "200"}};
    EXPECT_EQ(Log(), expected);
}

TEST_F(FakeModemLinesTest, SettingsAskedForAreLoggedThoughThePseudoTerminalCannotHoldThem) {
    const struct {
        tcflag_t format;
        speed_t speed;
        const char* logged;
    } cases[] = {
        {CS8, B9600, "9600 8 N 1 flow=none"},
        {CS7 | PARENB, B921600, "921600 7 E 1 flow=none"},
        {CS5 | PARENB | PARODD | CSTOPB, B300, "300 5 O 2 flow=none"},
        {CS6 | PARENB | CMSPAR | PARODD | CRTSCTS, B115200, "115200 6 M 1 flow=rtscts"},
        {CS8 | PARENB | CMSPAR | CSTOPB, B3000000, "3000000 8 S 2 flow=none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        termios settings{};
        ASSERT_EQ(tcgetattr(pty.Slave(), &settings), 0);
        // The format bits are cleared first because CSIZE is a field of several bits: OR-ing CS5
        // into the CS8 that the terminal holds would leave CS8.
        settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        settings.c_cflag |= c.format;
        cfsetospeed(&settings, c.speed);
        cfsetispeed(&settings, c.speed);
        // The library logs the settings before it passes them on, so the entry shows what was
        // asked even where the terminal then changes it.
        ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &settings), 0);
        const auto logged = EntriesOf(lines.Entries(), "LINE");
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back().value, c.logged);
    }
    // What the device holds: 8 data bits, no parity, whatever was asked.
    EXPECT_EQ(pty.SlaveSettings().c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
    // One entry for each tcsetattr: the call is not logged a second time on its way to the device.
    EXPECT_EQ(EntriesOf(lines.Entries(), "LINE").size(), std::size(cases));
}

TEST_F(FakeModemLinesTest, AnyRateThroughTermios2IsLoggedAndKeptBySettingsWithoutARate) {
    ASSERT_EQ(fakemodem_test::SetWithTermios2(pty.Slave(), CS7 | PARENB | PARODD, 250000), 0);
    // Read at the master, which on Linux reports the settings of the slave side.
    ASSERT_EQ(fakemodem_test::Termios2OutputSpeed(pty.Master()), 250000u);
    // tcsetattr cannot name the rate; the device keeps it, and so does the log.
    termios settings{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &settings), 0);
    // Only a second stop bit is added to what the terminal reports. It did not keep the 7 data
    // bits and odd parity asked for above, so the second entry reads 8 N 2 where the first has 7 O
    // 1.
    settings.c_cflag |= CSTOPB;
    ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &settings), 0);
    EXPECT_EQ(fakemodem_test::Termios2OutputSpeed(pty.Master()), 250000u);
    const Logged expected = {{"LINE", "250000 7 O 1 flow=none"}, {"LINE", "250000 8 N 2 flow=none"}};
    EXPECT_EQ(Log(), expected);
}

// A pipe refuses these requests with ENOTTY, just as a pseudo-terminal without modem lines does.
// Only the isatty check tells them apart, so here the refusal must reach the caller and nothing
// may be logged.
TEST_F(FakeModemLinesTest, DescriptorsThatAreNoTerminalsAreLeftAlone) {
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    int bits = TIOCM_DTR;
    // Cleared so that the check below sees the error of this call and not an older one.
    errno = 0;
    EXPECT_EQ(ioctl(pipeEnds[1], TIOCMGET, &bits), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(ioctl(pipeEnds[1], TIOCMBIS, &bits), -1);
    EXPECT_EQ(ioctl(pipeEnds[1], TIOCSBRK), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_EQ(Log(), Logged{});
}

TEST_F(FakeModemLinesTest, NoLogIsWrittenWithoutALogFileNamed) {
    unsetenv("ZAVLINK_FAKE_MODEM_LOG");
    const int dtr = TIOCM_DTR;
    EXPECT_EQ(ioctl(pty.Slave(), TIOCMBIC, &dtr), 0);
    EXPECT_EQ(ioctl(pty.Slave(), TIOCSBRK), 0);
    // Without a log name the record is given up before any file is opened, so not even an empty
    // one may appear.
    EXPECT_FALSE(std::filesystem::exists(lines.LogPath()));
    EXPECT_EQ(ModemLines() & kOutputLines, TIOCM_RTS) << "the lines are kept all the same";
}

TEST_F(FakeModemLinesTest, ConcurrentCallsEachLogOneWholeLine) {
    constexpr int kThreads = 4;
    constexpr int kCallsEach = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Two threads share each line. A call names a single line and so makes exactly one
            // record, which gives 4 * 400 = 1600 in all.
            const int line = t % 2 == 0 ? TIOCM_DTR : TIOCM_RTS;
            // The last round, i = 399, is odd and raises the line. Whichever thread comes last on
            // a line therefore leaves it up, however the calls interleave.
            for (int i = 0; i < kCallsEach; ++i) ioctl(pty.Slave(), i % 2 == 0 ? TIOCMBIC : TIOCMBIS, &line);
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::ifstream file(lines.LogPath());
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const auto entries = testsupport::ParseModemLineLog(all);
    // Newlines are counted in the raw text as well, because the parser skips damaged lines: two
    // records run together would show in either count.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), kThreads * kCallsEach);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kThreads * kCallsEach));
    for (const ModemLineEntry& entry : entries) {
        EXPECT_TRUE((entry.what == "DTR" || entry.what == "RTS") && (entry.value == "0" || entry.value == "1"))
            << entry.what << " " << entry.value;
    }
    // Every thread ended on a set: both lines are up.
    EXPECT_EQ(ModemLines() & kOutputLines, kOutputLines);
}

TEST(ModemLineLog, ParsesWholeLinesAndSkipsWhatDoesNotParse) {
    const auto entries = testsupport::ParseModemLineLog(
        "123456 DTR 1\n"
        "124000 LINE 921600 8 N 1 flow=none\n"
        "garbage\n"
        "12x DTR 0\n"
        "125000 RTS\n"
        "126000 BREAK 0\n"
        "127000 RTS 1");  // not ended: still being written
    // Left out are the line without fields, the time that is not a number, the entry without a
    // value and the last one without a newline.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].microseconds, 123456u);
    // Only the first two spaces separate fields; the LINE value keeps its own.
    EXPECT_EQ(WhatAndValue(entries), (Logged{{"DTR", "1"}, {"LINE", "921600 8 N 1 flow=none"}, {"BREAK", "0"}}));
}

TEST(ModemLineLog, ChildEnvironmentPreloadsTheLibraryAndKeepsSanitizerOptions) {
    testsupport::FakeModemLines lines("/lib/fake.so");
    // The test may itself run with sanitizer options, and these must come first in the child's
    // value, joined to the added one by a colon.
    const std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    const auto environment = lines.ChildEnvironment();
    ASSERT_EQ(environment.size(), 4u);
    // Compares only the beginning, so more may follow the library in the preload list.
    EXPECT_EQ(environment[0].rfind("LD_PRELOAD=/lib/fake.so", 0), 0u);
    EXPECT_EQ(environment[1], "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0");
    EXPECT_EQ(environment[2], "ZAVLINK_FAKE_MODEM_LOG=" + lines.LogPath().string());
    EXPECT_EQ(environment[3], "ZAVLINK_FAKE_MODEM_INPUT=" + lines.InputPath().string());
}

}  // namespace
