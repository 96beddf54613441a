// The dialog framework without a display loads no Qt library at all.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/ui_headless/headless_test_support.h"

namespace headlesstest {
namespace {

TEST(HeadlessLibraries, NoQtLibraryIsLoadedWhileDialogsRun) {
    CBridgeDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_BRIDGE));
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps.is_open());
    std::string line;
    int mapped = 0;
    while (std::getline(maps, line)) {
        ++mapped;
        EXPECT_EQ(line.find("libQt"), std::string::npos) << line;
    }
    EXPECT_GT(mapped, 0);
    dialog.DestroyWindow();
}

}  // namespace
}  // namespace headlesstest
