// Desktop integration: `cmake --install` puts both programs, their desktop
// entries and their icons (every hicolor size) where desktops look for them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Width and height from a PNG's header; 0 x 0 when it is not one.
std::pair<int, int> PngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return {be32(16), be32(20)};
}

class InstallTree : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zavlink-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_prefix = pattern;
        const std::string command = "cmake --install '" BUILD_DIR "' --prefix '" + m_prefix + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void TearDown() override {
        if (!m_prefix.empty()) std::system(("rm -rf '" + m_prefix + "'").c_str());
    }
    std::string m_prefix;
};

TEST_F(InstallTree, ProgramsDesktopEntriesAndIcons) {
    struct Program {
        const char* executable;
        const char* id;
    };
    for (const Program& p : {Program{"Zavhost", "zavhost"}, Program{"Zavterm", "zavterm"}}) {
        SCOPED_TRACE(p.executable);
        const std::string bin = m_prefix + "/bin/" + p.executable;
        EXPECT_EQ(access(bin.c_str(), X_OK), 0) << bin;

        const std::string entry = ReadFile(m_prefix + "/share/applications/" + p.id + ".desktop");
        ASSERT_FALSE(entry.empty());
        EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
        for (const std::string& line :
             {std::string("Type=Application"), std::string("Name=") + p.executable, std::string("Exec=") + p.executable,
              std::string("Icon=") + p.id, std::string("StartupWMClass=") + p.executable}) {
            EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line;
        }

        for (int size : {16, 32, 48, 64, 128}) {
            const std::string icon = m_prefix + "/share/icons/hicolor/" + std::to_string(size) + "x" +
                                     std::to_string(size) + "/apps/" + p.id + ".png";
            EXPECT_EQ(PngSize(ReadFile(icon)), std::make_pair(size, size)) << icon;
        }
    }
}

// The service unit: installed beside the desktop entries, pointing at the
// installed program, accepted by systemd's own checker.
TEST_F(InstallTree, ServiceUnitRunsTheInstalledProgramHeadless) {
    const std::string unitPath = m_prefix + "/lib/systemd/system/zavhost@.service";
    const std::string unit = ReadFile(unitPath);
    ASSERT_FALSE(unit.empty()) << unitPath;
    for (const std::string& line :
         {"ExecStart=" + m_prefix + "/bin/Zavhost --headless --listen %i $ZAVHOST_OPTIONS",
          std::string("SupplementaryGroups=dialout"), std::string("Restart=on-failure"),
          std::string("NoNewPrivileges=yes"), std::string("PrivateTmp=yes"), std::string("ProtectSystem=strict")}) {
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line;
    }
    EXPECT_EQ(unit.find("PrivateDevices=yes"), std::string::npos) << "the serial devices must stay reachable";

    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd-analyze is missing (scripts/install-deps installs it)";
    // An instance of the template, as "systemctl enable zavhost@5050" makes it.
    const std::string instance = m_prefix + "/zavhost@5050.service";
    ASSERT_EQ(std::system(("cp '" + unitPath + "' '" + instance + "'").c_str()), 0);
    const std::string check = "systemd-analyze verify '" + instance + "' >'" + m_prefix + "/verify.log' 2>&1";
    const int status = std::system(check.c_str());
    const std::string log = ReadFile(m_prefix + "/verify.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("zavhost@5050.service"), std::string::npos) << "warnings about the unit:\n" << log;
}

}  // namespace
