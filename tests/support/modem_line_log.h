// Tests' side of the fake modem lines library (fake_modem_lines.cpp), which a
// test preloads into a program so that a pseudo-terminal has modem lines:
// the log of what the program asked of its device, the input lines the
// program reads, and the environment that preloads the library into a child.
//
// The library's path comes from the build: a test target calls
// zavlink_use_fake_modem_lines(<target>) (tests/support/CMakeLists.txt) and
// finds it in ZAVLINK_FAKE_MODEM_LINES.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// One line of the log: "<microseconds> <what> <value>". What and value:
//   DTR 0|1, RTS 0|1          each set of the line, with its value after the call
//   BREAK 0|1                 break condition off / on
//   SENDBREAK <ms>            a timed break (0: the device's default length)
//   LINE <rate> <data bits> <parity N|O|E|M|S> <stop 1|2> flow=<none|rtscts>
//                             settings asked for; one entry per call, so a
//                             change of rate may show a step through the old rate
struct ModemLineEntry {
    std::uint64_t microseconds = 0;  // CLOCK_MONOTONIC
    std::string what;
    std::string value;
};

// The entries of a log's text; a line that does not parse (a partly written
// last line) is left out.
std::vector<ModemLineEntry> ParseModemLineLog(std::string_view text);
// The entries of the log at `path`; none when it does not exist.
std::vector<ModemLineEntry> ReadModemLineLog(const std::filesystem::path& path);
// The entries of `entries` whose what is `what`, in order.
std::vector<ModemLineEntry> EntriesOf(const std::vector<ModemLineEntry>& entries, std::string_view what);

// Makes the input lines (TIOCM_CTS, TIOCM_DSR, TIOCM_RNG, TIOCM_CD bits) the
// library reports `bits`, in one step: the file is written aside and renamed
// into place, so a reader never sees it half written.
void WriteModemInputLines(const std::filesystem::path& file, int bits);

// A log and an input-lines file of a test's own (in a temporary folder that
// goes with the object), for a child that runs with the library preloaded.
class FakeModemLines {
public:
    // `library`: the built library, normally ZAVLINK_FAKE_MODEM_LINES.
    explicit FakeModemLines(std::filesystem::path library);
    ~FakeModemLines();
    FakeModemLines(const FakeModemLines&) = delete;
    FakeModemLines& operator=(const FakeModemLines&) = delete;

    const std::filesystem::path& Library() const { return m_library; }
    std::filesystem::path LogPath() const { return m_folder / "modem.log"; }
    std::filesystem::path InputPath() const { return m_folder / "modem.input"; }

    // What the child's environment needs ("NAME=value", as ChildOptions::env
    // takes it): LD_PRELOAD with the library first, ASAN_OPTIONS as this
    // process has them plus verify_asan_link_order=0 (AddressSanitizer
    // refuses a library loaded ahead of it otherwise), ZAVLINK_FAKE_MODEM_LOG
    // and ZAVLINK_FAKE_MODEM_INPUT.
    std::vector<std::string> ChildEnvironment() const;
    // Sets ZAVLINK_FAKE_MODEM_LOG and ZAVLINK_FAKE_MODEM_INPUT in this process,
    // for a test that has the library preloaded itself.
    void UseInThisProcess() const;

    std::vector<ModemLineEntry> Entries() const { return ReadModemLineLog(LogPath()); }
    void SetInputLines(int bits) const { WriteModemInputLines(InputPath(), bits); }

private:
    std::filesystem::path m_library;
    std::filesystem::path m_folder;
};

}  // namespace testsupport
