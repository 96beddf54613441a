// Zavhost's bridge configuration: the files that give bridges and what they
// give, every kind of wrong line with the line it names, the checks of the
// whole set, the bounds, and the real file read (again) from disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/bridge_config.h"

namespace {

// Handed to the parser as a name beside the text, and the expected errors start with it.
const std::string kFile = "zavhost.conf";

// What one accepted line must give. An empty address means the line named none, and comPort is
// compared only where there is a link line, so the 0 in the other rows is a filler.
struct Bridge {
    unsigned port;
    std::string address;
    std::string line;  // empty: no link line
    int comPort;       // the line's COMn (when there is a line)
    int source;        // the file's line
};

struct GoodCase {
    const char* name;
    std::string text;
    std::vector<Bridge> bridges;
};

const GoodCase kGoodFiles[] = {
    {"PortOnly", "5050\n", {{5050, "", "", 0, 1}}},
    {"NoLineEndAtTheEnd", "5050", {{5050, "", "", 0, 1}}},
    {"EveryItem", "5051 127.0.0.1 COM1:115200,8,N,1\n", {{5051, "127.0.0.1", "COM1:115200,8,N,1", 1, 1}}},
    {"AddressWithoutLine", "5052 ::1\n", {{5052, "::1", "", 0, 1}}},
    {"LineWithoutAddress", "5053 com3:9600,7,E,2\n", {{5053, "", "com3:9600,7,E,2", 3, 1}}},
    {"CommentsBlanksAndTabs",
     "# the lab's bridges\n"
     "\n"
     "   \t  \n"
     "\t5050\t::1   COM2:9600,8,N,1   # the scale\n"
     "#5051 ignored\n"
     "5052# right behind the port\n",
     {{5050, "::1", "COM2:9600,8,N,1", 2, 4}, {5052, "", "", 0, 6}}},
    {"CarriageReturnLineFeed",
     "5050 COM1:115200,8,N,1\r\n\r\n5051 fe80::1:2\r\n",
     {{5050, "", "COM1:115200,8,N,1", 1, 1}, {5051, "fe80::1:2", "", 0, 3}}},
    {"TwoAndThreeDigitPorts",
     "5050 COM12:115200,8,N,1\n5051 0.0.0.0 COM123:9600,8,N,1\n",
     {{5050, "", "COM12:115200,8,N,1", 12, 1}, {5051, "0.0.0.0", "COM123:9600,8,N,1", 123, 2}}},
    {"SameAddressOtherPorts", "1 ::1\n65535 ::1\n", {{1, "::1", "", 0, 1}, {65535, "::1", "", 0, 2}}},
    {"ByteOrderMark",
     "\xEF\xBB\xBF"
     "5050\n",
     {{5050, "", "", 0, 1}}},
    {"BridgesWithoutLinesShareNoPort", "5050\n5051\n", {{5050, "", "", 0, 1}, {5051, "", "", 0, 2}}},
};

class GoodFile : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodFile, GivesItsBridgesInOrder) {
    const GoodCase& c = GetParam();
    std::vector<CBridgeConfig> bridges;
    std::string error;
    ASSERT_TRUE(ParseBridgeConfig(kFile, c.text, bridges, error)) << error;
    // Fatal on purpose: the loop below indexes the expected bridges by the parsed count, so a
    // surplus bridge would read past their end.
    ASSERT_EQ(bridges.size(), c.bridges.size());
    for (std::size_t i = 0; i < bridges.size(); ++i) {
        SCOPED_TRACE(i);
        const CBridgeConfig& got = bridges[i];
        const Bridge& want = c.bridges[i];
        EXPECT_EQ(got.nListenPort, want.port);
        EXPECT_EQ(got.strBindAddress, want.address);
        EXPECT_EQ(got.bLink, !want.line.empty());
        EXPECT_EQ(got.strLinkLine, want.line);
        EXPECT_EQ(got.nSource, want.source);
        if (got.bLink) {
            // These fields are checked only when a link line was given. A complete line converts
            // six items, and its length covers the whole token: COM1:115200,8,N,1 gives 17.
            EXPECT_EQ(got.linkConfig.portNumber, want.comPort);
            EXPECT_EQ(got.linkConfig.itemsConverted, 6);
            EXPECT_EQ(got.linkConfig.lineLength, static_cast<int>(want.line.size()));
        }
    }
}

// The lambda turns each case's name into the test's name. GoogleTest accepts only letters, digits
// and underscores there and needs every name in the suite to be different, so a new row must keep
// to that.
INSTANTIATE_TEST_SUITE_P(Files, GoodFile, ::testing::ValuesIn(kGoodFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The error is compared as a whole, so any change to a message's wording must be made here too.
struct BadCase {
    const char* name;
    std::string text;
    std::string error;  // the whole message
};

// The ending of the messages about a missing bridge or an unknown item. It must stand above the
// table, as must kFile: objects of one source file are initialized in order, and the rows build
// their strings from both.
const std::string kForm = " (a line is PORT [ADDRESS] [LINE])";

// What a token looks like decides its message: 127.1 fails as an address, localhost is just an
// unknown item. Duplicates are reported on the later line and name the earlier one. TCP ports
// clash even on different addresses, and serial ports clash by number, so com03 repeats COM3. The
// literal in ZeroByte is split because \0 followed by 5 would be read as one octal escape; its
// length of 9 keeps the zero and one byte after it. OverlongLine has 4097 bytes, one too many, and
// being a comment does not excuse it.
const BadCase kBadFiles[] = {
    {"Empty", "", kFile + ": no bridge in it" + kForm},
    {"OnlyCommentsAndBlanks", "# nothing yet\n\n  \t\r\n", kFile + ": no bridge in it" + kForm},
    {"SettingInsteadOfPort", "# speed\nspeed=9600\n",
     kFile + ":2: unknown item 'speed=9600' where the TCP port must stand" + kForm},
    {"SettingAfterPort", "5050\n\n5051 speed=9600\n", kFile + ":3: unknown item 'speed=9600'" + kForm},
    {"WordAfterPort", "5050 baud\n", kFile + ":1: unknown item 'baud'" + kForm},
    {"SecondPort", "5050 5051\n", kFile + ":1: unknown item '5051'" + kForm},
    {"SecondAddress", "5050 ::1 127.0.0.1\n", kFile + ":1: unknown item '127.0.0.1'" + kForm},
    {"AddressAfterLine", "5050 COM1:115200,8,N,1 ::1\n", kFile + ":1: unknown item '::1'" + kForm},
    {"SecondLine", "5050 COM1:115200,8,N,1 COM2:115200,8,N,1\n",
     kFile + ":1: unknown item 'COM2:115200,8,N,1'" + kForm},
    {"PortZero", "0\n", kFile + ":1: '0' is not a TCP port (1 to 65535)"},
    {"PortTooHigh", "5050\n65536\n", kFile + ":2: '65536' is not a TCP port (1 to 65535)"},
    {"PortSigned", "-5050\n", kFile + ":1: '-5050' is not a TCP port (1 to 65535)"},
    {"AddressOutOfRange", "5050 256.0.0.1\n", kFile + ":1: '256.0.0.1' is not an IPv4 or IPv6 address"},
    {"ShortIpv4", "5050 127.1\n", kFile + ":1: '127.1' is not an IPv4 or IPv6 address"},
    {"HostName", "5050 localhost\n", kFile + ":1: unknown item 'localhost'" + kForm},
    {"LineCut", "5050 COM1:115200,8,N\n",
     kFile + ":1: 'COM1:115200,8,N' is not a link configuration line such as COM1:115200,8,N,1"},
    {"FourDigitPort", "5050 COM1234:115200,8,N,1\n",
     kFile + ":1: 'COM1234:115200,8,N,1' is not a link configuration line such as COM1:115200,8,N,1"},
    {"LineTooLarge", "5050 COM1:99999999999,8,N,1\n",
     kFile + ":1: 'COM1:99999999999,8,N,1' is not a link configuration line such as COM1:115200,8,N,1"},
    {"DuplicateTcpPort", "5050\n5051\n\n5052\n5051 ::1\n", kFile + ":5: TCP port 5051 is already used on line 2"},
    {"DuplicateTcpPortOtherAddresses", "5050 127.0.0.1\n5050 ::1\n",
     kFile + ":2: TCP port 5050 is already used on line 1"},
    {"DuplicateSerialPort", "5050 COM3:9600,8,N,1\n5051 COM4:9600,8,N,1\n# x\n5052 com03:115200,8,N,1\n",
     kFile + ":4: COM3 is already bridged on line 1"},
    {"DuplicateThreeDigitSerialPort", "5050 ::1 COM123:9600,8,N,1\n5051 COM123:9600,8,N,1\n",
     kFile + ":2: COM123 is already bridged on line 1"},
    {"ZeroByte",
     std::string("5050\n50\0"
                 "51\n",
                 9),
     kFile + ":2: a zero byte: this is not a text file"},
    {"Garbage", "\x89\x01\x7f\xff garbage\n",
     kFile + ":1: unknown item '\\x89\\x01\\x7F\\xFF' where the TCP port must stand" + kForm},
    {"LoneCarriageReturns", "5050\r5051\r",
     kFile + ":1: unknown item '5050\\x0D5051' where the TCP port must stand" + kForm},
    {"LongTokenIsCut", "5050 " + std::string(100, 'x') + "\n",
     kFile + ":1: unknown item '" + std::string(40, 'x') + "...'" + kForm},
    {"OverlongLine", "5050\n#" + std::string(4096, ' ') + "\n", kFile + ":2: line longer than 4096 bytes"},
};

class BadFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadFile, IsRefusedNamingTheLineAndKeepsTheBridgesOfBefore) {
    const BadCase& c = GetParam();
    // One bridge with a recognizable port goes in. Finding it alone and unaltered afterwards shows
    // that a refused text neither clears the caller's list nor adds to it, even when its first
    // lines were good.
    std::vector<CBridgeConfig> bridges(1);
    bridges[0].nListenPort = 4711;
    std::string error;
    EXPECT_FALSE(ParseBridgeConfig(kFile, c.text, bridges, error));
    EXPECT_EQ(error, c.error);
    ASSERT_EQ(bridges.size(), 1u);
    EXPECT_EQ(bridges[0].nListenPort, 4711u);
}

INSTANTIATE_TEST_SUITE_P(Files, BadFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeConfigBounds, LongestLineAndLargestFileAreTaken) {
    std::vector<CBridgeConfig> bridges;
    std::string error;
    // 4096 bytes before a CR LF: the line end is not counted.
    const std::string longest = "5050 ::1" + std::string(4096 - 10, ' ') + "#x\r\n";
    // The text before the blanks has 8 bytes and the #x after them 2, which is the 10 taken off,
    // so the line is exactly at the limit.
    ASSERT_TRUE(ParseBridgeConfig(kFile, longest, bridges, error)) << error;
    EXPECT_EQ(bridges.at(0).strBindAddress, "::1");

    // Filled with short blank lines, so that the file's size is the only limit reached. The loop
    // may overshoot by part of a line: with the 1048576 bytes named below it stops at 1049005, and
    // the resize cuts back to the exact bound.
    std::string largest = "5050\n";
    while (largest.size() < kMaxBridgeConfigFileSize) largest += std::string(999, ' ') + "\n";
    largest.resize(kMaxBridgeConfigFileSize);
    ASSERT_TRUE(ParseBridgeConfig(kFile, largest, bridges, error)) << error;
    EXPECT_EQ(bridges.size(), 1u);

    // One more line end would be harmless as content, so only the size can be the reason for the
    // refusal.
    largest += "\n";
    EXPECT_FALSE(ParseBridgeConfig(kFile, largest, bridges, error));
    EXPECT_EQ(error, kFile + ": larger than 1048576 bytes");
}

TEST(CommandLineBridges, ClashesNameBothListenGroups) {
    // Builds a bridge as the command line would give it. Here nSource holds the number of the
    // --listen group, where a file's bridge holds its line number.
    auto bridge = [](unsigned port, int group, const std::string& line = "") {
        CBridgeConfig b;
        b.nListenPort = port;
        b.nSource = group;
        if (!line.empty()) {
            b.bLink = ParseWholeLinkLine(line, b.linkConfig);
            b.strLinkLine = line;
        }
        return b;
    };
    std::string error;
    // No bridges at all is acceptable here, whereas a file without any is refused.
    EXPECT_TRUE(CheckCommandLineBridges({}, error));
    // COM1 and COM12 must count as different ports although one name begins with the other.
    EXPECT_TRUE(CheckCommandLineBridges(
        {bridge(5050, 1, "COM1:9600,8,N,1"), bridge(5051, 2, "COM12:9600,8,N,1"), bridge(5052, 3)}, error));

    // The clashing groups are not neighbours, so comparing each bridge only with the one before it
    // would miss this. The message names the later group first.
    EXPECT_FALSE(CheckCommandLineBridges({bridge(5050, 1), bridge(5051, 2), bridge(5050, 3)}, error));
    EXPECT_EQ(error, "--listen 5050 (group 3): TCP port 5050 is already used by --listen 5050 (group 1)");

    // All TCP ports differ, leaving the serial port as the only clash. Different baud rates do not
    // make COM12 two ports, and the group without a line in between does not matter.
    EXPECT_FALSE(CheckCommandLineBridges(
        {bridge(5050, 1, "COM12:9600,8,N,1"), bridge(5051, 2), bridge(5052, 3, "COM12:115200,8,N,1")}, error));
    EXPECT_EQ(error, "--listen 5052 (group 3): COM12 is already bridged by --listen 5050 (group 1)");
}

// A private folder for files, removed with what it holds.
class ConfigFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zavlink-config-XXXXXX";
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array. The folder is set only after success; TearDown runs even when this fails, and
        // then finds an empty path.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // With an error code remove_all reports failures there instead of throwing, so leftovers
        // do not fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = (folder / name).string();
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the path is returned. Opening replaces earlier content, which lets a test rewrite
        // the same file, and binary mode leaves line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::filesystem::path folder;
};

TEST_F(ConfigFolder, FileIsReadAgainWithItsNewBridges) {
    const std::string path = Write("zavhost.conf", "5050 COM1:115200,8,N,1\r\n");
    std::vector<CBridgeConfig> bridges;
    std::string error;
    ASSERT_TRUE(LoadBridgeConfigFile(path, bridges, error)) << error;
    ASSERT_EQ(bridges.size(), 1u);
    EXPECT_EQ(bridges[0].linkConfig.portNumber, 1);

    Write("zavhost.conf", "5050 COM1:115200,8,N,1\n5051 ::1 COM12:9600,8,N,1\n");
    ASSERT_TRUE(LoadBridgeConfigFile(path, bridges, error)) << error;
    // Two, not three: loading again replaces the earlier list rather than adding to it.
    ASSERT_EQ(bridges.size(), 2u);
    EXPECT_EQ(bridges[1].nListenPort, 5051u);
    EXPECT_EQ(bridges[1].linkConfig.portNumber, 12);

    // A wrong file on reading again names itself and keeps the bridges of before.
    Write("zavhost.conf", "5050\nbaud 9600\n");
    EXPECT_FALSE(LoadBridgeConfigFile(path, bridges, error));
    EXPECT_EQ(error, path + ":2: unknown item 'baud' where the TCP port must stand" + kForm);
    EXPECT_EQ(bridges.size(), 2u);
}

TEST_F(ConfigFolder, UnreadableFilesSayWhy) {
    std::vector<CBridgeConfig> bridges;
    std::string error;
    const std::string missing = (folder / "missing.conf").string();
    EXPECT_FALSE(LoadBridgeConfigFile(missing, bridges, error));
    EXPECT_EQ(error, "cannot open configuration file '" + missing + "': No such file or directory");

    // A directory can be opened for reading but not read, so this reaches the second message,
    // "cannot read" instead of "cannot open".
    EXPECT_FALSE(LoadBridgeConfigFile(folder.string(), bridges, error));
    EXPECT_EQ(error, "cannot read configuration file '" + folder.string() + "': Is a directory");

    // An endless device is read only as far as the bound.
    EXPECT_FALSE(LoadBridgeConfigFile("/dev/zero", bridges, error));
    // The device yields nothing but zero bytes, yet the size is what gets reported, so the bound
    // is checked before the content.
    EXPECT_EQ(error, "/dev/zero: larger than 1048576 bytes");
    EXPECT_TRUE(bridges.empty());
}

}  // namespace
