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

// The service units: installed beside the desktop entries, pointing at the
// installed program, accepted by systemd's own checker. The template runs one
// port per instance; zavhost.service runs the configured set and reloads it.
TEST_F(InstallTree, ServiceUnitsRunTheInstalledProgramHeadless) {
    struct UnitCase {
        std::string file;      // as installed
        std::string instance;  // as "systemctl enable" names it
        std::vector<std::string> lines;
    };
    const std::vector<UnitCase> units = {
        {"zavhost@.service",
         "zavhost@5050.service",
         {"ExecStart=" + m_prefix + "/bin/Zavhost --headless --listen %i $ZAVHOST_OPTIONS"}},
        {"zavhost.service",
         "zavhost.service",
         {"ExecStart=" + m_prefix + "/bin/Zavhost --headless --config /etc/zavlink/zavhost.conf",
          "ExecReload=/bin/kill -HUP $MAINPID"}},
    };
    const bool canVerify = std::system("command -v systemd-analyze >/dev/null 2>&1") == 0;
    for (const UnitCase& u : units) {
        SCOPED_TRACE(u.file);
        const std::string unitPath = m_prefix + "/lib/systemd/system/" + u.file;
        const std::string unit = ReadFile(unitPath);
        ASSERT_FALSE(unit.empty()) << unitPath;
        std::vector<std::string> lines = u.lines;
        for (const char* common : {"SupplementaryGroups=dialout", "Restart=on-failure", "NoNewPrivileges=yes",
                                   "PrivateTmp=yes", "ProtectSystem=strict"})
            lines.emplace_back(common);
        for (const std::string& line : lines) EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line;
        EXPECT_EQ(unit.find("PrivateDevices=yes"), std::string::npos) << "the serial devices must stay reachable";
        if (!canVerify) continue;

        const std::string instance = m_prefix + "/" + u.instance;
        ASSERT_EQ(std::system(("cp '" + unitPath + "' '" + instance + "'").c_str()), 0);
        const std::string check = "systemd-analyze verify '" + instance + "' >'" + m_prefix + "/verify.log' 2>&1";
        const int status = std::system(check.c_str());
        const std::string log = ReadFile(m_prefix + "/verify.log");
        EXPECT_EQ(status, 0) << log;
        EXPECT_EQ(log.find(u.instance), std::string::npos) << "warnings about the unit:\n" << log;
    }
    if (!canVerify) GTEST_SKIP() << "systemd-analyze is missing (scripts/install-deps installs it)";
}

// The installed Zavhost hands a run with a window to its window build, which
// is installed where it looks for it; the window build answers as Zavhost.
TEST_F(InstallTree, WindowBuildIsInstalledWhereZavhostLooksForIt) {
    const std::string windowBuild = m_prefix + "/libexec/zavlink/Zavhost-window";
    EXPECT_EQ(access(windowBuild.c_str(), X_OK), 0) << windowBuild;
    EXPECT_NE(access((m_prefix + "/bin/Zavhost-window").c_str(), F_OK), 0) << "not a command of its own";
    // Without a display, the window build is the one that says so.
    const std::string errors = m_prefix + "/errors.txt";
    const std::string run = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + m_prefix +
                            "/bin/Zavhost' --listen 5050 2>'" + errors + "' </dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(run.c_str())), 1);
    EXPECT_NE(ReadFile(errors).find("needs a graphical display"), std::string::npos) << ReadFile(errors);
}

}  // namespace
