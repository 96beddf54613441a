// Zavhost's command line as ReadCommandLine reads it: the bridges each form
// gives (the single-bridge forms of old, --listen groups, --config) and the
// one error line of each form that is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "server/zavhost_options.h"

namespace {

struct Bridge {
    unsigned port;
    std::string address;
    std::string line;  // empty: no link line
};

// A command line read into options; the error line, if any, without its end.
struct Reading {
    CommandLineOutcome outcome;
    std::string errorLine;
};

// Puts the program name in front of args and runs ReadCommandLine on the result, with temporary
// files in place of the output and error streams. Only the error stream is read back.
Reading Read(const std::vector<std::string>& args, CZavhostOptions& options) {
    std::vector<std::string> all{"Zavhost"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must not change after this loop; data() gives
    // the writable, null-terminated text that a char* argument needs.
    for (auto& a : all) argv.push_back(a.data());
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), std::fclose);
    Reading reading;
    reading.outcome =
        ReadCommandLine("Zavhost", static_cast<int>(argv.size()), argv.data(), options, out.get(), err.get());
    // The file position is at the end after the writes, and C requires a repositioning call
    // between writing and reading the same stream.
    std::rewind(err.get());
    char buffer[4096];
    std::size_t n = std::fread(buffer, 1, sizeof buffer, err.get());
    reading.errorLine.assign(buffer, n);
    // Takes off a single newline, so a second line of output stays in the text and fails the exact
    // comparisons; this is how the one-line rule is checked.
    if (!reading.errorLine.empty() && reading.errorLine.back() == '\n') reading.errorLine.pop_back();
    return reading;
}

void ExpectBridges(const CZavhostOptions& options, const std::vector<Bridge>& want) {
    // A wrong count returns from this helper, so the indexing below stays in range; the calling
    // test still goes on.
    ASSERT_EQ(options.m_bridges.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const CBridgeConfig& got = options.m_bridges[i];
        EXPECT_EQ(got.nListenPort, want[i].port);
        EXPECT_EQ(got.strBindAddress, want[i].address);
        EXPECT_EQ(got.bLink, !want[i].line.empty());
        EXPECT_EQ(got.strLinkLine, want[i].line);
    }
    // The single-bridge members describe the first bridge.
    EXPECT_EQ(options.m_bListen, !want.empty());
    if (want.empty()) return;
    EXPECT_EQ(options.m_nListenPort, want[0].port);
    EXPECT_EQ(options.m_strBindAddress, want[0].address);
    EXPECT_EQ(options.m_bLink, !want[0].line.empty());
    EXPECT_EQ(options.m_strLinkLine, want[0].line);
    EXPECT_EQ(options.m_linkConfig.portNumber, options.m_bridges[0].linkConfig.portNumber);
}

struct GoodLine {
    const char* name;
    std::vector<std::string> args;
    std::vector<Bridge> bridges;
};

// Port numbers of one, two and three digits. The third line also has a lower-case prefix, which
// must be accepted and come back as typed, since ExpectBridges compares the text itself.
const char kLine1[] = "COM1:115200,8,N,1";
const char kLine12[] = "COM12:9600,8,N,1";
const char kLine123[] = "com123:300,7,E,2";

const GoodLine kGoodLines[] = {
    {"ListenAlone", {"--listen", "5050"}, {{5050, "", ""}}},
    {"HeadlessBindAndLinkAfter",
     {"--headless", "--listen", "5050", "--bind", "::1", "--link", kLine1},
     {{5050, "::1", kLine1}}},
    // The forms of one bridge take --bind and --link before --listen too.
    {"LinkBeforeListen", {"--link", kLine12, "--listen", "5050"}, {{5050, "", kLine12}}},
    {"BindBeforeListen", {"--bind", "127.0.0.1", "--headless", "--listen", "5050"}, {{5050, "127.0.0.1", ""}}},
    {"LastOfOneGroupCounts",
     {"--bind", "::1", "--link", kLine1, "--listen", "5050", "--bind", "127.0.0.1", "--link", kLine123},
     {{5050, "127.0.0.1", kLine123}}},
    {"ValuesAfterEquals", {"--listen=5050", "--bind=::1", "--link=" + std::string(kLine1)}, {{5050, "::1", kLine1}}},
    {"ThreeGroups",
     {"--headless", "--listen", "5050", "--listen", "5051", "--link", kLine12, "--bind", "::1", "--listen", "5052",
      "--link", kLine123},
     {{5050, "", ""}, {5051, "::1", kLine12}, {5052, "", kLine123}}},
    {"GroupsOnOnePortNumberOfDifferentPrefixes",
     {"--headless", "--listen", "5050", "--link", "COM1:9600,8,N,1", "--listen", "5051", "--link", "COM2:9600,8,N,1"},
     {{5050, "", "COM1:9600,8,N,1"}, {5051, "", "COM2:9600,8,N,1"}}},
};

class GoodCommandLine : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodCommandLine, GivesItsBridges) {
    CZavhostOptions options;
    const Reading reading = Read(GetParam().args, options);
    ASSERT_EQ(reading.outcome, CommandLineOutcome::Run) << reading.errorLine;
    EXPECT_EQ(reading.errorLine, "");
    ExpectBridges(options, GetParam().bridges);
    EXPECT_EQ(options.m_strConfigPath, "");
}

// These become part of the test names, so gtest needs them unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Forms, GoodCommandLine, ::testing::ValuesIn(kGoodLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZavhostOptions, LinkWithoutListenNamesTheWindowsPort) {
    CZavhostOptions options;
    ASSERT_EQ(Read({"--link", kLine12}, options).outcome, CommandLineOutcome::Run);
    EXPECT_FALSE(options.m_bListen);
    // No --listen means no bridge, yet the link members are filled in. ExpectBridges stops early
    // on an empty list, hence the separate checks here.
    EXPECT_TRUE(options.m_bridges.empty());
    EXPECT_TRUE(options.m_bLink);
    EXPECT_EQ(options.m_strLinkLine, kLine12);
    EXPECT_EQ(options.m_linkConfig.portNumber, 12);
}

// A private folder with a configuration file or two.
class ConfigOptions : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array; the
        // unique result keeps tests running in parallel out of each other's files.
        char pattern[] = "/tmp/zavlink-options-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // Needs folder to be set already. The text mixes what the reader must cope with: a comment
        // line, a CRLF ending that must not end up in the link line, and a second bridge without
        // an address.
        good = Write("good.conf", "# two bridges\n5051 ::1 COM12:9600,8,N,1\r\n5052 COM123:300,7,E,2\n");
        // The fault is on the third line, behind a valid line and an empty one, so the expected
        // ':3:' shows that empty lines are counted.
        bad = Write("bad.conf", "5051\n\n5052 speed=9600\n");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = (folder / name).string();
        // The temporary stream is destroyed at the end of this statement, so the text is written
        // and the file closed before the path is handed out.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::filesystem::path folder;
    std::string good;
    std::string bad;
};

TEST_F(ConfigOptions, HeadlessConfigGivesTheFilesBridges) {
    for (const auto& args : {std::vector<std::string>{"--headless", "--config", good},
                             std::vector<std::string>{"--config=" + good, "--headless"}}) {
        // Fresh options for each form, so the second run cannot pass on bridges left by the first.
        CZavhostOptions options;
        const Reading reading = Read(args, options);
        ASSERT_EQ(reading.outcome, CommandLineOutcome::Run) << reading.errorLine;
        ExpectBridges(options, {{5051, "::1", "COM12:9600,8,N,1"}, {5052, "", "COM123:300,7,E,2"}});
        EXPECT_EQ(options.m_strConfigPath, good);
        EXPECT_EQ(options.m_bridges[1].linkConfig.portNumber, 123);
    }
}

TEST_F(ConfigOptions, RefusedFormsGiveOneLineNamingTheFault) {
    const std::string line = "COM1:115200,8,N,1";
    const std::string help = " (see Zavhost --help)";
    struct Case {
        std::vector<std::string> args;
        std::string error;  // the whole line
    };
    // Groups are numbered from 1 in the order of their --listen, so 5050, 5051, 5050 reports group
    // 3 against group 1. Serial ports are compared by number and not by text: com012 clashes with
    // COM12. When --listen and --config meet, the message leads with whichever came second. Three
    // digits are accepted in a port number elsewhere in these tests, while the four of COM1234
    // make the line invalid.
    const std::vector<Case> cases = {
        {{"--headless", "--config", bad},
         "Zavhost: " + bad + ":3: unknown item 'speed=9600' (a line is PORT [ADDRESS] [LINE])" + help},
        {{"--headless", "--config", (folder / "none.conf").string()},
         "Zavhost: cannot open configuration file '" + (folder / "none.conf").string() +
             "': No such file or directory" + help},
        {{"--headless", "--config"}, "Zavhost: --config needs a FILE" + help},
        {{"--config", good}, "Zavhost: --config needs --headless (a window serves one bridge)" + help},
        {{"--headless", "--config", good, "--listen", "5050"},
         "Zavhost: --listen cannot be combined with --config (the file names every bridge)" + help},
        {{"--headless", "--listen", "5050", "--config", good},
         "Zavhost: --config cannot be combined with --listen (the file names every bridge)" + help},
        {{"--headless", "--config", good, "--bind", "::1"},
         "Zavhost: --bind cannot be combined with --config (the file gives each bridge's)" + help},
        {{"--headless", "--link", line, "--config", good},
         "Zavhost: --link cannot be combined with --config (the file gives each bridge's)" + help},
        {{"--headless", "--config", good, "--config", good}, "Zavhost: --config may be given once" + help},
        {{"--headless"},
         "Zavhost: --headless needs --listen PORT or --config FILE (without a window nobody could start the service)" +
             help},
        {{"--listen", "5050", "--listen", "5051"},
         "Zavhost: several --listen need --headless (a window serves one bridge)" + help},
        {{"--headless", "--bind", "::1", "--listen", "5050", "--listen", "5051"},
         "Zavhost: --bind before the first of several --listen belongs to no bridge: give it after its --listen" +
             help},
        {{"--headless", "--link", line, "--listen", "5050", "--listen", "5051"},
         "Zavhost: --link before the first of several --listen belongs to no bridge: give it after its --listen" +
             help},
        {{"--headless", "--listen", "5050", "--listen", "5051", "--listen", "5050"},
         "Zavhost: --listen 5050 (group 3): TCP port 5050 is already used by --listen 5050 (group 1)" + help},
        {{"--headless", "--listen", "5050", "--link", "COM12:9600,8,N,1", "--listen", "5051", "--link",
          "com012:115200,8,N,1"},
         "Zavhost: --listen 5051 (group 2): COM12 is already bridged by --listen 5050 (group 1)" + help},
        {{"--listen", "5050", "--link", "COM1234:9600,8,N,1"},
         "Zavhost: --link: 'COM1234:9600,8,N,1' is not a link configuration line such as COM1:115200,8,N,1" + help},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        CZavhostOptions options;
        const Reading reading = Read(c.args, options);
        EXPECT_EQ(reading.outcome, CommandLineOutcome::Refused);
        EXPECT_EQ(reading.errorLine, c.error);
    }
}

}  // namespace
