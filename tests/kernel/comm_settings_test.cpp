// Line settings: the settings text, and what SetCommState really puts on the device.
#include <termios.h>

#include <cstring>

#include "port_fixture.h"

namespace {

using kernel_test::OpenComPort;
using kernel_test::PortTest;

// What tcgetattr shows as speed code for a rate set through termios2 (Linux's BOTHER).
constexpr speed_t kOtherSpeed = 0010000;

// A DCB filled with values that no accepted settings text gives: 3 data bits, and 9 for parity and
// stop bits. A field that still holds its mark was therefore not written. EvtChar and fRtsControl
// stand for the fields which the text cannot name.
DCB Marked() {
    DCB dcb{};
    dcb.BaudRate = 1234;
    dcb.ByteSize = 3;
    dcb.Parity = 9;
    dcb.StopBits = 9;
    dcb.EvtChar = 'q';
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    return dcb;
}

// Besides the plain form, the rows cover items in any order, extra spaces, capital and small
// letters, and the lowest rate, 1. Each row starts from a fresh marked DCB, so a field left
// unwritten cannot pass on the value of the row before.
TEST(BuildCommDCB, ReadsTheSettingsText) {
    const struct {
        const char* text;
        DWORD baud;
        BYTE parity;
        BYTE data;
        BYTE stop;
    } good[] = {
        {"baud=115200 parity=N data=8 stop=1", 115200, NOPARITY, 8, ONESTOPBIT},
        {"baud=9600 parity=e data=7 stop=2", 9600, EVENPARITY, 7, TWOSTOPBITS},
        {"baud=300 parity=O data=5 stop=1.5", 300, ODDPARITY, 5, ONE5STOPBITS},
        {"baud=250000 parity=M data=6 stop=1", 250000, MARKPARITY, 6, ONESTOPBIT},
        {"baud=1 parity=s data=8 stop=1", 1, SPACEPARITY, 8, ONESTOPBIT},
        {"  stop=2  data=7 parity=E baud=4800 ", 4800, EVENPARITY, 7, TWOSTOPBITS},
        {"BAUD=19200 PARITY=N DATA=8 STOP=1", 19200, NOPARITY, 8, ONESTOPBIT},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        DCB dcb = Marked();
        ASSERT_TRUE(BuildCommDCB(c.text, &dcb));
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.Parity, c.parity);
        // fParity has no item of its own in the text; it follows from the parity letter, so N
        // gives 0 and E, O, M or S gives 1.
        EXPECT_EQ(dcb.fParity, c.parity != NOPARITY ? 1u : 0u);
        EXPECT_EQ(dcb.ByteSize, c.data);
        EXPECT_EQ(dcb.StopBits, c.stop);
        // Nothing else is touched.
        EXPECT_EQ(dcb.EvtChar, 'q');
        EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE);
    }
}

// Items left out of the text keep their old values, even values such as 3 data bits that
// SetCommState would refuse: the text's own items are checked, not the whole DCB.
TEST(BuildCommDCB, BaudAloneChangesOnlyTheBaudRate) {
    DCB dcb = Marked();
    ASSERT_TRUE(BuildCommDCB("baud=57600", &dcb));
    EXPECT_EQ(dcb.BaudRate, 57600u);
    EXPECT_EQ(dcb.ByteSize, 3);
    EXPECT_EQ(dcb.Parity, 9);
}

// Many of these texts begin with a good item, such as baud=9600 before stop=3. The DCB must still
// hold 1234 afterwards, so nothing may be stored until the whole text has been accepted.
// 99999999999 does not fit the 32-bit BaudRate, whose largest value is 4294967295, and a repeated
// item is refused rather than the last one winning.
TEST(BuildCommDCB, RefusesAnythingElseAndLeavesTheDcbAlone) {
    for (const char* text :
         {"", "   ", "baud=0 parity=N data=8 stop=1", "baud=-9600 parity=N data=8 stop=1",
          "baud=99999999999 parity=N data=8 stop=1", "baud=9600 parity=X data=8 stop=1",
          "baud=9600 parity=NN data=8 stop=1", "baud=9600 parity=N data=4 stop=1", "baud=9600 parity=N data=9 stop=1",
          "baud=9600 parity=N data=8 stop=3", "baud=9600 parity=N data=8 stop=0",
          "baud=9600 parity=N data=8 stop=", "baud", "baud=9600,parity=N", "baud=96x0", "speed=9600",
          "baud=9600 baud=4800", "baud=9600 parity=\x01 data=8 stop=1"}) {
        SCOPED_TRACE(text);
        DCB dcb = Marked();
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(BuildCommDCB(text, &dcb));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        const DCB untouched = Marked();
        // Compares the whole structure, so a change to a field that no other check here names is
        // caught too.
        EXPECT_EQ(std::memcmp(&dcb, &untouched, sizeof dcb), 0);
    }
}

TEST_F(PortTest, SetCommStateMakesTheLineRawAtTheAskedSpeed) {
    port = OpenComPort("COM3");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const struct {
        DWORD baud;
        speed_t code;  // what tcgetattr shows: the standard code, or "other" for any rate
    } speeds[] = {{9600, B9600}, {115200, B115200}, {250000, kOtherSpeed}, {31250, kOtherSpeed}};
    // All rates go through one open port, so the step from a standard speed code to a free rate is
    // tested on a line already in use.
    for (const auto& s : speeds) {
        SCOPED_TRACE(s.baud);
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        dcb.BaudRate = s.baud;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();

        termios t{};
        // Read through the test's own descriptor: this shows what reached the terminal, where
        // GetCommState alone might only repeat what was asked.
        ASSERT_EQ(tcgetattr(line.Slave(), &t), 0);
        // 250000 and 31250 both show the same "other" code here, so this cannot tell them apart.
        // The BaudRate read back at the end of the loop does that.
        EXPECT_EQ(t.c_cflag & CBAUD, s.code);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

        DCB back{};
        ASSERT_TRUE(GetCommState(port, &back));
        EXPECT_EQ(back.BaudRate, s.baud);
    }
}

// Both XON/XOFF directions are switched on and then off again on the same port. The second half
// matters because SetCommState must clear the flags it set before, not just add new ones.
TEST_F(PortTest, SoftwareFlowControlOnlyWhenAsked) {
    port = OpenComPort("COM3");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.fOutX = 1;
    dcb.fInX = 1;
    ASSERT_TRUE(SetCommState(port, &dcb));
    termios t{};
    ASSERT_EQ(tcgetattr(line.Slave(), &t), 0);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    dcb.fOutX = 0;
    dcb.fInX = 0;
    ASSERT_TRUE(SetCommState(port, &dcb));
    ASSERT_EQ(tcgetattr(line.Slave(), &t), 0);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(PortTest, WhatThePseudoTerminalCannotHoldIsReportedAsItIs) {
    // A pseudo-terminal always carries 8 data bits without parity; the rest is applied.
    port = OpenComPort("COM3");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    ASSERT_TRUE(BuildCommDCB("baud=19200 parity=E data=7 stop=1", &dcb));
    // Set after BuildCommDCB, which leaves these two fields alone. They have no counterpart in the
    // termios settings, so reading them back below shows that the port remembers them.
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.EvtChar = 'q';
    // The call must succeed although the terminal may not keep 7 data bits and even parity.
    ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, 19200u);
    termios t{};
    ASSERT_EQ(tcgetattr(line.Slave(), &t), 0);
    // The expected value is taken from the terminal's own flags. If it kept CS8 without PARENB,
    // the port must report 8 and NOPARITY, not the 7 and EVENPARITY that were asked for.
    EXPECT_EQ(back.ByteSize, (t.c_cflag & CSIZE) == CS7 ? 7 : 8);
    EXPECT_EQ(back.Parity, (t.c_cflag & PARENB) != 0 ? EVENPARITY : NOPARITY);
    // What the device cannot report comes back as it was set.
    EXPECT_EQ(back.EvtChar, 'q');
    EXPECT_EQ(back.fRtsControl, RTS_CONTROL_ENABLE);
    EXPECT_EQ(t.c_lflag & ICANON, 0u);
}

// A known good state, 38400 baud, is put on the port first, so that a refused call which still
// changed the rate can be seen.
TEST_F(PortTest, SettingsOutOfRangeAreRefusedAndChangeNothing) {
    port = OpenComPort("COM3");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB good{};
    ASSERT_TRUE(GetCommState(port, &good));
    ASSERT_TRUE(BuildCommDCB("baud=38400 parity=N data=8 stop=1", &good));
    ASSERT_TRUE(SetCommState(port, &good));
    const struct {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*spoil)(DCB&);
    } cases[] = {
        {"zero baud", [](DCB& d) { d.BaudRate = 0; }},
        {"nine data bits", [](DCB& d) { d.ByteSize = 9; }},
        {"four data bits", [](DCB& d) { d.ByteSize = 4; }},
        {"parity 5", [](DCB& d) { d.Parity = 5; }},
        {"stop bits 3", [](DCB& d) { d.StopBits = 3; }},
        {"1.5 stop bits with 8 data bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied afresh for each case, so exactly one field is wrong at a time and the refusal can
        // be blamed on it. The last case is wrong only as a combination: 1.5 stop bits are a valid
        // value, but not with 8 data bits.
        DCB bad = good;
        c.spoil(bad);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(SetCommState(port, &bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        DCB back{};
        ASSERT_TRUE(GetCommState(port, &back));
        EXPECT_EQ(back.BaudRate, 38400u);
    }
}

TEST_F(PortTest, MaskReadsBackAsSet) {
    port = OpenComPort("COM3");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_RXFLAG));
    DWORD mask = 0;
    ASSERT_TRUE(GetCommMask(port, &mask));
    EXPECT_EQ(mask, EV_RXCHAR | EV_RXFLAG);
}

}  // namespace
