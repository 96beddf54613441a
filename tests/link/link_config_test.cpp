// The link configuration line: what each kind of line yields, and which lines
// are refused before any port is opened.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "link/link_config.h"

using linkproto::LinkConfig;
using linkproto::LinkConfigResult;
using linkproto::ParseLinkConfig;

namespace {

// One configuration line with the parse result and the field values expected from it. The fields
// follow the order of the line: prefix, port, baud rate, data bits, parity, stop bits.
struct LineCase {
    const char* name;
    // A std::string rather than a char pointer, so that a line can hold a zero byte and still know
    // its full length.
    std::string line;
    LinkConfigResult result;
    // How many of the six fields converted before the parse stopped: "COM1:115200;8,N,1" gives 3,
    // for prefix, port and baud rate, because the semicolon stands where a comma must. Six does
    // not by itself mean Complete, since DoesNotFit also comes with 6.
    int items;
    const char* prefix;
    int port, baud, data;
    char parity;
    int stop;
};

// Values of items that did not convert stay 0 / '\0'.
const LineCase kLines[] = {
    {"DefaultLine", "COM1:115200,8,N,1", LinkConfigResult::Complete, 6, "COM", 1, 115200, 8, 'N', 1},
    {"LowerCasePrefix", "com3:9600,7,E,2", LinkConfigResult::Complete, 6, "com", 3, 9600, 7, 'E', 2},
    {"AnyPrefix", "xyz9:300,5,o,1", LinkConfigResult::Complete, 6, "xyz", 9, 300, 5, 'o', 1},
    {"LeadingBlanksAndBlanksBeforeNumbers", "  COM2: 19200, 8,N, 1", LinkConfigResult::Complete, 6, "COM", 2, 19200, 8,
     'N', 1},
    {"BlankBeforePortDigit", "COM 4:1200,8,N,1", LinkConfigResult::Complete, 6, "COM", 4, 1200, 8, 'N', 1},
    {"PortZero", "COM0:1200,8,N,1", LinkConfigResult::Complete, 6, "COM", 0, 1200, 8, 'N', 1},
    {"TextBehindTheLine", "COM1:115200,8,N,1AT\r\nmore", LinkConfigResult::Complete, 6, "COM", 1, 115200, 8, 'N', 1},
    {"ZeroByteEndsTheLine", std::string("COM1:115200,8,N,1\0garbage", 25), LinkConfigResult::Complete, 6, "COM", 1,
     115200, 8, 'N', 1},
    {"SignedNumbersConvert", "COM1:+2400,-8,N,+1", LinkConfigResult::Complete, 6, "COM", 1, 2400, -8, 'N', 1},
    // 49 characters: "baud=-2147483648 parity=N data=-2147483648 stop=1".
    {"LongestFittingSettings", "COM1:-2147483648,-2147483648,N,1", LinkConfigResult::Complete, 6, "COM", 1, INT_MIN,
     INT_MIN, 'N', 1},
    // A blank before the parity becomes the parity; the comma test then fails on the letter.
    {"BlankBeforeParity", "COM1:115200,8, N,1", LinkConfigResult::Incomplete, 5, "COM", 1, 115200, 8, ' ', 0},
    // The port number has one to three digits; a fourth stands where the colon must.
    {"TwoDigitPort", "COM12:115200,8,N,1", LinkConfigResult::Complete, 6, "COM", 12, 115200, 8, 'N', 1},
    {"ThreeDigitPort", "COM123:9600,7,E,2", LinkConfigResult::Complete, 6, "COM", 123, 9600, 7, 'E', 2},
    {"HighestPort", "com999:300,8,N,1", LinkConfigResult::Complete, 6, "com", 999, 300, 8, 'N', 1},
    {"LeadingZeroPort", "COM01:1200,8,N,1", LinkConfigResult::Complete, 6, "COM", 1, 1200, 8, 'N', 1},
    {"BlankBeforeTwoDigits", "COM 10:1200,8,N,1", LinkConfigResult::Complete, 6, "COM", 10, 1200, 8, 'N', 1},
    {"FourDigitPort", "COM1234:115200,8,N,1", LinkConfigResult::Incomplete, 2, "COM", 123, 0, 0, '\0', 0},
    {"BlankInsidePort", "COM1 2:115200,8,N,1", LinkConfigResult::Incomplete, 2, "COM", 1, 0, 0, '\0', 0},
    {"SignedPort", "COM+1:115200,8,N,1", LinkConfigResult::Incomplete, 1, "COM", 0, 0, 0, '\0', 0},
    {"NegativePort", "COM-12:115200,8,N,1", LinkConfigResult::Incomplete, 1, "COM", 0, 0, 0, '\0', 0},
    // A short prefix with two digits: the prefix takes the first, the port the second.
    {"ShortPrefixTwoDigits", "CO12:115200,8,N,1", LinkConfigResult::Complete, 6, "CO1", 2, 115200, 8, 'N', 1},
    // A short prefix takes the port digit into the prefix; nothing lines up after it.
    {"ShortPrefix", "CO1:115200,8,N,1", LinkConfigResult::Incomplete, 1, "CO1", 0, 0, 0, '\0', 0},
    {"EmptyLine", "", LinkConfigResult::Incomplete, 0, "", 0, 0, 0, '\0', 0},
    {"OnlyBlanks", " \t\r\n", LinkConfigResult::Incomplete, 0, "", 0, 0, 0, '\0', 0},
    {"NoColon", "COM1 115200,8,N,1", LinkConfigResult::Incomplete, 2, "COM", 1, 0, 0, '\0', 0},
    {"TruncatedAfterData", "COM1:115200,8,", LinkConfigResult::Incomplete, 4, "COM", 1, 115200, 8, '\0', 0},
    {"MissingStopBits", "COM1:115200,8,N,", LinkConfigResult::Incomplete, 5, "COM", 1, 115200, 8, 'N', 0},
    {"SemicolonForComma", "COM1:115200;8,N,1", LinkConfigResult::Incomplete, 3, "COM", 1, 115200, 0, '\0', 0},
    {"SignWithoutDigits", "COM1:-,8,N,1", LinkConfigResult::Incomplete, 2, "COM", 1, 0, 0, '\0', 0},
    // Values that the 49-character settings text cannot hold.
    {"SettingsOneTooLong", "COM1:-2147483648,-2147483648,N,-1", LinkConfigResult::DoesNotFit, 6, "COM", 1, INT_MIN,
     INT_MIN, 'N', -1},
    {"NumberBeyondInt", "COM1:99999999999,8,N,1", LinkConfigResult::DoesNotFit, 6, "COM", 1, 0, 8, 'N', 1},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of a dump of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LinkConfigLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(LinkConfigLine, YieldsItsItemsAndResult) {
    const LineCase& c = GetParam();
    LinkConfig config;
    // Passes the string's own size, not strlen, so in ZeroByteEndsTheLine the parser is given all
    // 25 bytes and has to stop at the zero byte itself.
    EXPECT_EQ(ParseLinkConfig(c.line.data(), static_cast<int>(c.line.size()), config), c.result);
    // The fields are compared for refused lines too: what converted before the failure must be
    // kept, and the rest must still hold its zero value.
    EXPECT_EQ(config.itemsConverted, c.items);
    EXPECT_STREQ(config.prefix, c.prefix);
    EXPECT_EQ(config.portNumber, c.port);
    // In NumberBeyondInt the baud rate is expected to be 0 although the item counts as converted,
    // so a zero here does not always mean that the parse stopped earlier.
    EXPECT_EQ(config.baudRate, c.baud);
    EXPECT_EQ(config.dataBits, c.data);
    EXPECT_EQ(config.parity, c.parity);
    EXPECT_EQ(config.stopBits, c.stop);
}

// The function supplies the last part of each test's name, as in
// Lines/LinkConfigLine.YieldsItsItemsAndResult/PortZero. GoogleTest requires these names to be
// unique within the suite and made of letters, digits and underscores, so a new case needs a
// `name` of that form.
INSTANTIATE_TEST_SUITE_P(Lines, LinkConfigLine, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain test can share the suite name with the parameterized one, because the latter is
// registered under its prefix as Lines/LinkConfigLine.
TEST(LinkConfigLine, ReadsOnlyTheGivenLength) {
    // The line's bytes continue past the length given: they are not part of it.
    const char text[] = "COM1:115200,8,N,1";
    LinkConfig config;
    EXPECT_EQ(ParseLinkConfig(text, 14, config), LinkConfigResult::Incomplete);  // "COM1:115200,8,"
    // Prefix, port, baud rate and data bits. The parity "N" lies just past the 14 characters, so a
    // parser that read on would count more.
    EXPECT_EQ(config.itemsConverted, 4);
    // A null line is refused in the same way as a short one, even with a length that claims 5
    // characters.
    EXPECT_EQ(ParseLinkConfig(nullptr, 5, config), LinkConfigResult::Incomplete);
}

TEST(SettingsText, IsTheEngineFormWithParityBeforeDataBits) {
    char text[linkproto::kSettingsTextSize];
    LinkConfig config;
    // An assertion, not an expectation, because the text below is built from the values this parse
    // puts into `config`.
    ASSERT_EQ(ParseLinkConfig("COM1:115200,8,N,1", 17, config), LinkConfigResult::Complete);
    // The arguments go in the order of the text, parity before data bits, while the configuration
    // line has the data bits first.
    const int n = linkproto::FormatSettingsText(text, sizeof text, config.baudRate, config.parity, config.dataBits,
                                                config.stopBits);
    EXPECT_STREQ(text, "baud=115200 parity=N data=8 stop=1");
    // On success the return value is the text's length without the terminator, here 34.
    EXPECT_EQ(n, static_cast<int>(std::strlen(text)));
}

TEST(SettingsText, IsCutSafelyAndSaysHowLongItWouldBe) {
    char text[linkproto::kSettingsTextSize];
    // Filled with non-zero bytes, so a terminator found later must have been written by
    // FormatSettingsText and was not there by chance.
    std::memset(text, 'x', sizeof text);
    // Three numbers of 11 characters each make a text of 59, well beyond the 49 that fit.
    const int n = linkproto::FormatSettingsText(text, sizeof text, INT_MIN, 'N', INT_MIN, INT_MIN);
    // The return value is the length of the uncut text, as with snprintf, so a result at or above
    // the buffer size tells the caller that the text was cut.
    EXPECT_GE(n, linkproto::kSettingsTextSize);
    // The cut text fills the buffer up to its last byte, which holds the terminator.
    EXPECT_EQ(std::strlen(text), sizeof text - 1);
}

}  // namespace

// Where the line ends: after the stop bits' digits and one line end; what
// follows is the port's first data.
struct LineEndCase {
    const char* name;
    std::string text;
    // Characters from the start of the text, leading blanks and the line end included: "  COM1:
    // 9600, 8,N, 2\r\n" is 20 characters and a two-character line end, so 22.
    int lineLength;
};

// The bare line has 17 characters. "\r\n" counts as one line end and gives 19, but in "\n\r" the
// line feed already ends the line at 18, and the carriage return is data. A blank or a zero byte
// right after the stop bits is data as well and leaves the length at 17.
const LineEndCase kLineEnds[] = {
    {"Alone", "COM1:115200,8,N,1", 17},
    {"CarriageReturn", "COM1:115200,8,N,1\rAT", 18},
    {"LineFeed", "COM1:115200,8,N,1\nAT", 18},
    {"CarriageReturnLineFeed", "COM1:115200,8,N,1\r\nAT", 19},
    {"OnlyOneLineEnd", "COM1:115200,8,N,1\r\n\r\nAT", 19},
    {"LineFeedThenCarriageReturnIsTwo", "COM1:115200,8,N,1\n\rAT", 18},
    {"DataRightBehind", "COM1:115200,8,N,1hello", 17},
    {"BlankIsData", "COM1:115200,8,N,1 AT", 17},
    {"LeadingBlanksBelongToTheLine", "  COM1: 9600, 8,N, 2\r\n", 22},
    {"ZeroByteBehind", std::string("COM1:115200,8,N,1\0\1", 19), 17},
    {"TwoDigitPort", "COM12:115200,8,N,1\r\nAT", 20},
    {"ThreeDigitPort", "COM123:115200,8,N,1\nAT", 20},
    {"ThreeDigitPortBlanks", " COM 123: 9600, 8,N, 2\r\n", 24},
};

class LinkConfigLineEnd : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LinkConfigLineEnd, EndsAfterTheStopBitsAndOneLineEnd) {
    const LineEndCase& c = GetParam();
    LinkConfig config;
    // Stops the case if the line is refused, so lineLength is compared only after a complete
    // parse.
    ASSERT_EQ(ParseLinkConfig(c.text.data(), static_cast<int>(c.text.size()), config), LinkConfigResult::Complete);
    EXPECT_EQ(config.lineLength, c.lineLength);
}

// The prefix Lines can be used again, because the fixture's name is part of the full suite name
// and keeps the two sets apart.
INSTANTIATE_TEST_SUITE_P(Lines, LinkConfigLineEnd, ::testing::ValuesIn(kLineEnds),
                         [](const auto& info) { return std::string(info.param.name); });
