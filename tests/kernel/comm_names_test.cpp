// Port names and exclusive opening: which device "COMn" opens, and who may have it.
#include <sys/file.h>
#include <sys/ioctl.h>

#include <filesystem>
#include <fstream>

#include "port_fixture.h"

namespace {

using kernel_test::OpenComPort;
using kernel_test::PortTest;

TEST_F(PortTest, NamesOfTheEntryOpenIt) {
    for (const char* name : {"COM3", "com3", "Com3", "\\\\.\\COM3"}) {
        SCOPED_TRACE(name);
        HANDLE h = OpenComPort(name);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        EXPECT_TRUE(CloseHandle(h));
    }
}

TEST_F(PortTest, OtherNamesFindNoFile) {
    // None of these may reach a path: only the number after COM selects an entry.
    folder.Link("com03", line.SlavePath());
    for (const char* name : {"", "COM", "COM03", "COM3x", "COM 3", "COM-3", "COM+3", "LPT1", "com3/../com3", "../com3",
                             "/dev/ptmx", "COM1000", "\\\\.\\", "XCOM3"}) {
        SCOPED_TRACE(name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(OpenComPort(name), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(PortTest, MissingDanglingOrNonTerminalEntriesFindNoFile) {
    folder.Link("com4", folder.Folder() / "nowhere");
    const std::string plainFile = folder.Folder() / "plain";
    std::ofstream(plainFile) << "not a terminal";
    folder.Link("com5", plainFile);
    folder.Link("com6", folder.Folder());  // a folder is no device either
    // COM0 has no default device; COM250 falls back to /dev/ttyS249, which no machine has.
    for (const char* name : {"COM4", "COM5", "COM6", "COM0", "COM250"}) {
        SCOPED_TRACE(name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(OpenComPort(name), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(PortTest, EntryFolderFollowsXdgConfigHome) {
    // The same device under another folder is found only through that folder.
    testsupport::DevicesFolder other;
    EXPECT_EQ(OpenComPort("COM3"), INVALID_HANDLE_VALUE);
    other.Link("com9", line.SlavePath());
    HANDLE h = OpenComPort("COM9");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(PortTest, PortHeldElsewhereIsAccessDeniedUntilReleased) {
    // Another program holding the device (its lock) keeps us out.
    ASSERT_EQ(flock(line.Slave(), LOCK_EX | LOCK_NB), 0);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenComPort("COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_EQ(flock(line.Slave(), LOCK_UN), 0);

    // While we hold it, a second open is refused too; closing releases it.
    port = OpenComPort("COM3");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenComPort("COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_NE(flock(line.Slave(), LOCK_EX | LOCK_NB), 0);
    int exclusive = 0;
    ASSERT_EQ(ioctl(line.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);  // other programs' opens fail too (the superuser's excepted)

    ASSERT_TRUE(CloseHandle(port));
    ASSERT_EQ(ioctl(line.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    port = OpenComPort("COM3");
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
}

TEST_F(PortTest, ClosedOrBogusPortHandlesAreRefused) {
    port = OpenComPort("COM3");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    HANDLE closed = port;
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (HANDLE bad : {closed, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr), event}) {
        DWORD mask = 0;
        COMSTAT status{};
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(GetCommMask(bad, &mask));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(ClearCommError(bad, nullptr, &status));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_FALSE(CloseHandle(closed));
    CloseHandle(event);
}

}  // namespace
