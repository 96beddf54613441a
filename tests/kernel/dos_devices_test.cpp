// QueryDosDeviceA on port names: a device that is there answers with its own
// path; one that is not (a dangling entry, a plain file, no entry) does not;
// nothing of it opens the device.
#include <sys/file.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/kernel/dos_devices.h"
#include "platform/kernel/errors.h"
#include "port_fixture.h"

namespace {

using kernel_test::PortTest;

TEST_F(PortTest, QueryDosDeviceAnswersWithTheDevicesOwnPath) {
    char target[512];
    std::memset(target, 'x', sizeof target);
    const DWORD stored = QueryDosDeviceA("COM3", target, sizeof target);
    const std::string device = std::filesystem::canonical(line.SlavePath()).string();
    ASSERT_EQ(stored, device.size() + 2) << GetLastError();
    EXPECT_EQ(std::string(target), device);
    EXPECT_EQ(target[device.size() + 1], '\0') << "the list ends with a second zero";
    // Only looked at: nobody holds the device afterwards.
    EXPECT_EQ(flock(line.Slave(), LOCK_EX | LOCK_NB), 0);

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(QueryDosDeviceA("COM3", target, static_cast<DWORD>(device.size() + 1)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(PortTest, QueryDosDeviceFindsNothingWhereNoDeviceIs) {
    folder.Link("com4", folder.Folder() / "nowhere");
    const std::string plainFile = folder.Folder() / "plain";
    std::ofstream(plainFile) << "not a device";
    folder.Link("com5", plainFile);
    folder.Link("com6", folder.Folder());  // a folder
    char target[512];
    for (const char* name : {"COM4", "COM5", "COM6", "COM0", "LPT1", "COM3x", "../com3", ""}) {
        SCOPED_TRACE(name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(QueryDosDeviceA(name, target, sizeof target), 0u);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(PortTest, QueryDosDeviceFollowsTheEntryToANewDevice) {
    char target[512];
    ASSERT_NE(QueryDosDeviceA("COM3", target, sizeof target), 0u);
    // The entry now names a device that went away, then another one.
    std::filesystem::remove(folder.Folder() / "com3");
    folder.Link("com3", folder.Folder() / "gone");
    EXPECT_EQ(QueryDosDeviceA("COM3", target, sizeof target), 0u);
    testsupport::PtyDevice other;
    std::filesystem::remove(folder.Folder() / "com3");
    folder.Link("com3", other.SlavePath());
    ASSERT_NE(QueryDosDeviceA("COM3", target, sizeof target), 0u);
    EXPECT_EQ(std::string(target), std::filesystem::canonical(other.SlavePath()).string());
}

}  // namespace
