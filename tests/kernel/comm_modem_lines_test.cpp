// Modem lines, break and line settings as a serial device with modem lines
// sees them: a pseudo-terminal given lines by the fake modem lines library,
// preloaded into this test (CTest sets LD_PRELOAD), whose log shows what the
// port asked of the device.
#include <dlfcn.h>
#include <sys/ioctl.h>

#include <string>
#include <utility>
#include <vector>

#include "port_fixture.h"
#include "tests/support/modem_line_log.h"

namespace {

using kernel_test::PortTest;
using testsupport::EntriesOf;
using testsupport::ModemLineEntry;
using Logged = std::vector<std::pair<std::string, std::string>>;

// RTLD_NOLOAD makes dlopen return a handle only if the library is already in the process, so the
// check itself can never load it. A null handle means that LD_PRELOAD did not do its work.
bool LibraryPreloaded() {
    void* handle = dlopen(ZAVLINK_FAKE_MODEM_LINES, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    // A successful dlopen takes a reference even with RTLD_NOLOAD; this gives it back, and the
    // preloaded library stays loaded.
    dlclose(handle);
    return true;
}

class ModemLinesTest : public PortTest {
protected:
    // A failed assertion returns from here before any port is opened, and GoogleTest then skips
    // the test body but still calls TearDown. UseInThisProcess comes before OpenRawPort so that
    // the opening already runs with the fake set up.
    void SetUp() override {
        ASSERT_TRUE(LibraryPreloaded()) << "run through ctest, or with LD_PRELOAD=" ZAVLINK_FAKE_MODEM_LINES;
        PortTest::SetUp();
        lines.UseInThisProcess();
        OpenRawPort();
    }

    // The two environment variables belong to the whole process, so they are removed here, after
    // the base class has finished with the port, lest a later test in the same process inherit
    // them.
    void TearDown() override {
        PortTest::TearDown();
        unsetenv("ZAVLINK_FAKE_MODEM_LOG");
        unsetenv("ZAVLINK_FAKE_MODEM_INPUT");
    }

    // The log's entries from here on.
    void MarkLog() { m_mark = lines.Entries().size(); }
    // Reads the whole log again and drops the first m_mark entries. This relies on the log only
    // growing: were it shorter than the mark, the erase would run past its end. Without a MarkLog
    // call the mark is 0 and everything is returned.
    std::vector<ModemLineEntry> SinceMark() const {
        auto entries = lines.Entries();
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(m_mark));
        return entries;
    }

    // The output lines the device has now (TIOCM_DTR, TIOCM_RTS).
    int DeviceOutputLines() const {
        // Asks through the test's own descriptor, not through the port, so the answer does not
        // depend on what the port believes. The mask drops the input lines, which TIOCMGET reports
        // in the same word.
        int bits = 0;
        EXPECT_EQ(ioctl(line.Slave(), TIOCMGET, &bits), 0);
        return bits & (TIOCM_DTR | TIOCM_RTS);
    }

    // Reads the current settings first so that only the rate differs. A failed ASSERT leaves just
    // this helper; the calling test goes on.
    void ChangeRate(DWORD rate) {
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        dcb.BaudRate = rate;
        ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
    }

    testsupport::FakeModemLines lines{ZAVLINK_FAKE_MODEM_LINES};

private:
    std::size_t m_mark = 0;
};

Logged WhatAndValue(const std::vector<ModemLineEntry>& entries) {
    Logged pairs;
    for (const ModemLineEntry& entry : entries) pairs.emplace_back(entry.what, entry.value);
    return pairs;
}

TEST_F(ModemLinesTest, EachFunctionSetsItsLineOnTheDevice) {
    // The steps build on each other: both lines are on at the start, then the expected state goes
    // RTS, none, DTR, both, and break leaves both alone. Reordering the rows would make linesAfter
    // wrong.
    const struct {
        DWORD function;
        Logged logged;
        int linesAfter;
    } steps[] = {
        {CLRDTR, {{"DTR", "0"}}, TIOCM_RTS},
        {CLRRTS, {{"RTS", "0"}}, 0},
        {SETDTR, {{"DTR", "1"}}, TIOCM_DTR},
        {SETRTS, {{"RTS", "1"}}, TIOCM_DTR | TIOCM_RTS},
        {SETBREAK, {{"BREAK", "1"}}, TIOCM_DTR | TIOCM_RTS},
        {CLRBREAK, {{"BREAK", "0"}}, TIOCM_DTR | TIOCM_RTS},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.function);
        MarkLog();
        ASSERT_TRUE(EscapeCommFunction(port, step.function)) << GetLastError();
        // Compares the complete list, so a call that also touched another line, or set its own
        // line twice, fails.
        EXPECT_EQ(WhatAndValue(SinceMark()), step.logged);
        EXPECT_EQ(DeviceOutputLines(), step.linesAfter);
    }
}

TEST_F(ModemLinesTest, ModemStatusShowsEachInputLine) {
    const struct {
        int lines;
        DWORD status;
    } cases[] = {
        {0, 0},
        {TIOCM_CTS, MS_CTS_ON},
        {TIOCM_DSR, MS_DSR_ON},
        {TIOCM_RNG, MS_RING_ON},
        {TIOCM_CD, MS_RLSD_ON},
        {TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD, MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        lines.SetInputLines(c.lines);
        // Starts with all bits set, so a call that succeeds without storing a status is noticed,
        // even in the case that expects 0.
        DWORD status = 0xFFFFFFFFu;
        ASSERT_TRUE(GetCommModemStatus(port, &status)) << GetLastError();
        EXPECT_EQ(status, c.status);
    }
}

// One line is held low and the other high, so a change of rate that raised DTR or dropped RTS
// would show. Reading the device after each change shows only the final state; the log also
// catches a pulse that is over by then.
TEST_F(ModemLinesTest, SettingsChangesKeepTheLinesWithoutAPulse) {
    ASSERT_TRUE(EscapeCommFunction(port, CLRDTR));
    ASSERT_TRUE(EscapeCommFunction(port, SETRTS));
    // Marked after the two calls above, so their own DTR and RTS entries are not taken for part of
    // the rate changes.
    MarkLog();
    for (int round = 0; round < 2; ++round) {
        for (const DWORD rate : {9600u, 921600u, 250000u, 3000000u, 115200u}) {
            ChangeRate(rate);
            EXPECT_EQ(DeviceOutputLines(), TIOCM_RTS) << rate;
        }
    }
    const auto since = SinceMark();
    for (const ModemLineEntry& entry : EntriesOf(since, "DTR")) EXPECT_EQ(entry.value, "0") << "DTR pulsed";
    for (const ModemLineEntry& entry : EntriesOf(since, "RTS")) EXPECT_EQ(entry.value, "1") << "RTS pulsed";
    const auto settings = EntriesOf(since, "LINE");
    ASSERT_FALSE(settings.empty());
    // The last rate of each round is 115200, so that is what the newest LINE entry must hold.
    EXPECT_EQ(settings.back().value, "115200 8 N 1 flow=none");
}

// The logged order is rate, data bits, parity, stop bits, flow. A request for 1.5 stop bits is
// logged as 2, because termios has a single flag, CSTOPB, for anything above one stop bit.
TEST_F(ModemLinesTest, SetCommStateAsksTheDeviceForTheWholeCharacterFormat) {
    const struct {
        const char* text;
        bool ctsFlow;
        const char* logged;
    } cases[] = {
        {"baud=250000 parity=E data=7 stop=1", false, "250000 7 E 1 flow=none"},
        {"baud=9600 parity=O data=5 stop=1.5", false, "9600 5 O 2 flow=none"},
        {"baud=3000000 parity=M data=8 stop=2", false, "3000000 8 M 2 flow=none"},
        {"baud=115200 parity=S data=6 stop=1", false, "115200 6 S 1 flow=none"},
        {"baud=921600 parity=N data=8 stop=1", true, "921600 8 N 1 flow=rtscts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        ASSERT_TRUE(BuildCommDCB(c.text, &dcb));
        // The settings text has no item for flow control, so the flag is set afterwards. It is
        // written in both cases because the DCB was read from the port and could carry an earlier
        // value.
        dcb.fOutxCtsFlow = c.ctsFlow ? 1 : 0;
        ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
        const auto settings = EntriesOf(lines.Entries(), "LINE");
        ASSERT_FALSE(settings.empty());
        EXPECT_EQ(settings.back().value, c.logged);
    }
}

}  // namespace
