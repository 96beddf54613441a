// Opening and configuring the port: missing and busy ports, the settings that
// reach the device, and what each refused setting reports.
#include <sys/file.h>
#include <termios.h>

#include "link/link_config.h"
#include "platform/core/last_error.h"
#include "tests/server/engine_fixture.h"

namespace enginetest {
namespace {

using OpenTest = EngineTest;

TEST_F(OpenTest, MissingPortFailsQuietlyAndTheNextOpenWorks) {
    testsupport::PtyDevice device;
    devices.Map(4, (devices.Folder() / "nothing-here").string());  // an entry naming no device
    CCommPort port;
    EXPECT_FALSE(port.StartWatcher());  // never opened: no watcher
    EXPECT_FALSE(OpenDefault(port, 4));
    EXPECT_FALSE(OpenDefault(port, 0));  // COM0 has no device at all
    EXPECT_FALSE(port.StartWatcher());
    EXPECT_TRUE(Boxes().empty());
    // The same engine opens a port that is there.
    devices.Map(4, device.SlavePath());
    EXPECT_TRUE(OpenDefault(port, 4));
    EXPECT_FALSE(device.PortReleased());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(OpenTest, BusyPortFailsQuietly) {
    testsupport::PtyDevice device;
    devices.Map(2, device.SlavePath());
    ASSERT_EQ(flock(device.Slave(), LOCK_EX | LOCK_NB), 0);  // another program holds the port
    CCommPort port;
    EXPECT_FALSE(OpenDefault(port, 2));
    EXPECT_TRUE(Boxes().empty());
    flock(device.Slave(), LOCK_UN);
    EXPECT_TRUE(OpenDefault(port, 2));
}

struct SettingsCase {
    const char* name;
    int baud;
    int stop;
    speed_t speed;
    bool twoStopBits;
};

class AppliedSettings : public EngineTest, public ::testing::WithParamInterface<SettingsCase> {};

// What a pseudo-terminal can hold: the speed, the stop bits, and raw mode.
TEST_P(AppliedSettings, ReachTheDevice) {
    const SettingsCase& c = GetParam();
    testsupport::PtyDevice device;
    devices.Map(1, device.SlavePath());
    CCommPort port;
    ASSERT_TRUE(port.Open(&owner, 1, c.baud, 'N', 8, c.stop, EV_RXCHAR | EV_RXFLAG, 512));
    EXPECT_TRUE(Boxes().empty());
    const termios t = device.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);  // raw: bytes pass untouched
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, AppliedSettings,
                         ::testing::Values(SettingsCase{"Baud115200", 115200, 1, B115200, false},
                                           SettingsCase{"Baud9600TwoStopBits", 9600, 2, B9600, true},
                                           SettingsCase{"Baud1200", 1200, 1, B1200, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A configuration line, parsed, opens the port it names with its settings
// (the line gives data bits before parity; the engine takes parity first).
TEST_F(OpenTest, ParsedLineOpensItsPortWithItsSettings) {
    testsupport::PtyDevice device;
    devices.Map(6, device.SlavePath());
    const std::string line = "com6:9600,8,n,2";
    linkproto::LinkConfig config;
    ASSERT_EQ(linkproto::ParseLinkConfig(line.data(), static_cast<int>(line.size()), config),
              linkproto::LinkConfigResult::Complete);
    CCommPort port;
    ASSERT_TRUE(OpenPortForLink(port, &owner, config));
    EXPECT_EQ(port.State(), CCommPort::PortState::Open);
    EXPECT_TRUE(Boxes().empty());
    const termios t = device.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_FALSE(device.PortReleased());
}

struct RefusedCase {
    const char* name;
    int baud;
    char parity;
    int data;
    int stop;
};

class RefusedSettings : public EngineTest, public ::testing::WithParamInterface<RefusedCase> {};

// A settings text the port cannot read: one report naming BuildCommDCB(), no
// SetCommState (the device keeps its speed), and still TRUE; the port is open
// and purged, and a watcher can serve it.
TEST_P(RefusedSettings, ReportBuildCommDCBAndKeepThePortOpen) {
    const RefusedCase& c = GetParam();
    testsupport::PtyDevice device;
    devices.Map(3, device.SlavePath());
    // The device as an earlier program left it: raw, at 2400 baud.
    termios before = device.SlaveSettings();
    cfmakeraw(&before);
    cfsetspeed(&before, B2400);
    ASSERT_EQ(tcsetattr(device.Slave(), TCSANOW, &before), 0);

    CCommPort port;
    EXPECT_TRUE(port.Open(&owner, 3, c.baud, c.parity, c.data, c.stop, EV_RXCHAR | EV_RXFLAG, 512));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "WARNING:  BuildCommDCB() Failed with the following error: \n参数错误。\r\n\nPort: 3\n");
    EXPECT_EQ(boxes[0].caption, "Application Error");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
    const termios after = device.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B2400));
    EXPECT_FALSE(device.PortReleased());

    ASSERT_TRUE(port.StartWatcher());
    WaitUntilWatching(port, device);
    ASSERT_TRUE(device.Write("x"));
    EXPECT_TRUE(PumpUntil([&] { return owner.received == "x"; }));
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusedSettings,
                         ::testing::Values(RefusedCase{"UnknownParity", 115200, 'X', 8, 1},
                                           RefusedCase{"NineDataBits", 115200, 'N', 9, 1},
                                           RefusedCase{"ThreeStopBits", 115200, 'N', 8, 3},
                                           RefusedCase{"NegativeBaud", -9600, 'N', 8, 1},
                                           // Does not fit the 49-character settings text: refused, not cut.
                                           RefusedCase{"TooLongToFit", -2147483647 - 1, 'N', -2147483647 - 1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Settings the text can carry but the line cannot (two stop bits with five
// data bits): BuildCommDCB takes them, SetCommState refuses them with one
// report; the device keeps what it had, and Open still answers TRUE.
TEST_F(OpenTest, SettingsThePortRefusesReportSetCommStateAndKeepThePortOpen) {
    testsupport::PtyDevice device;
    devices.Map(4, device.SlavePath());
    termios before = device.SlaveSettings();
    cfmakeraw(&before);
    cfsetspeed(&before, B2400);
    ASSERT_EQ(tcsetattr(device.Slave(), TCSANOW, &before), 0);

    CCommPort port;
    EXPECT_TRUE(port.Open(&owner, 4, 9600, 'N', 5, 2, EV_RXCHAR | EV_RXFLAG, 512));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "WARNING:  SetCommState() Failed with the following error: \n参数错误。\r\n\nPort: 4\n");
    EXPECT_EQ(boxes[0].caption, "Application Error");
    const termios after = device.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B2400));
    EXPECT_FALSE(device.PortReleased());
}

// The report's form: operation, the system's text (or the code), the port number.
TEST_F(OpenTest, ReportsCarryThePortNumberAndAreBounded) {
    testsupport::PtyDevice device;
    devices.Map(9, device.SlavePath());
    CCommPort port;
    ASSERT_TRUE(OpenDefault(port, 9));
    // A report with a long operation text is cut to the report's room, never overflowing.
    SetLastError(ERROR_ACCESS_DENIED);
    const std::string longOperation(500, 'o');
    port.ReportError(longOperation.c_str());
    SetLastError(4242);  // a code the system has no text for
    port.ReportError("ReadFile()");
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text.size(), static_cast<size_t>(commport::kReportTextSize - 1));
    EXPECT_EQ(boxes[0].text.rfind("WARNING:  ooo", 0), 0u);
    EXPECT_EQ(boxes[1].text, "WARNING:  ReadFile() Failed with the following error: \nError 4242.\r\n\nPort: 9\n");
}

}  // namespace
}  // namespace enginetest
