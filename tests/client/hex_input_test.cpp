// The send field read as hex pairs: what each text sends, or where the
// message says it goes wrong.
#include <gtest/gtest.h>

#include <string>

#include "client/hex_input.h"

namespace {

// One text and its outcome; ok decides whether result is compared with the bytes or with the
// error.
struct HexCase {
    const char* name;
    std::string text;
    bool ok;
    std::string result;  // the bytes, or the message
};

class HexInputTable : public ::testing::TestWithParam<HexCase> {};

// The field that does not apply must be empty, so a refused text cannot leave half of its bytes
// behind.
TEST_P(HexInputTable, GivesTheBytesOrSaysWhere) {
    const client::HexInput input = client::ParseHexInput(GetParam().text);
    EXPECT_EQ(input.ok, GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(input.bytes, GetParam().result);
        EXPECT_EQ(input.error, "");
    } else {
        EXPECT_EQ(input.error, GetParam().result);
        EXPECT_EQ(input.bytes, "");
    }
}

// Wraps the part that varies in the fixed frame of the message, so the table lists only position
// and reason.
std::string Refused(const std::string& where) { return "十六进制发送：" + where + "，没有发送"; }

// Positions count from 1 and in characters, not UTF-8 bytes: in "41 中" the faulty character is the
// 4th. In "415" the pair 41 is taken first, so the lone digit is the 3rd. ExtremeValues passes its
// length because the text starts with a zero byte, which would otherwise end it at once.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexInputTable,
    ::testing::Values(
        HexCase{"Spaced", "41 54 0D 0A", true, "AT\r\n"}, HexCase{"Packed", "41540D0A", true, "AT\r\n"},
        HexCase{"PrefixEachPair", "0x41 0x54 0X0d 0x0a", true, "AT\r\n"},
        HexCase{"PrefixOnARun", "0x41540d0a", true, "AT\r\n"},
        HexCase{"BlanksAndTabsAround", "\t 41  54 \t", true, "AT"},
        HexCase{"ExtremeValues", "00 ff 7F 80", true, std::string("\x00\xff\x7f\x80", 4)},
        HexCase{"Empty", "", true, ""}, HexCase{"BlanksOnly", "  \t ", true, ""},
        HexCase{"OneDigit", "4", false, Refused("第 1 个字符“4”落单，十六进制数字要两个一组")},
        HexCase{"OddGroupBetweenPairs", "41 5 0D", false, Refused("第 4 个字符“5”落单，十六进制数字要两个一组")},
        HexCase{"OddRun", "415", false, Refused("第 3 个字符“5”落单，十六进制数字要两个一组")},
        HexCase{"PairSplitByABlank", "4 1", false, Refused("第 1 个字符“4”落单，十六进制数字要两个一组")},
        HexCase{"NotHexFirst", "41 G1", false, Refused("第 4 个字符“G”不是十六进制数字")},
        HexCase{"NotHexSecond", "4G", false, Refused("第 2 个字符“G”不是十六进制数字")},
        HexCase{"Comma", "41,42", false, Refused("第 3 个字符“,”不是十六进制数字")},
        HexCase{"ChineseCountsAsOneCharacter", "中 41 文", false, Refused("第 1 个字符“中”不是十六进制数字")},
        HexCase{"AfterChinese", "41 中", false, Refused("第 4 个字符“中”不是十六进制数字")},
        HexCase{"PrefixAlone", "0x", false, Refused("第 2 个字符“x”后面缺少十六进制数字")},
        HexCase{"PrefixBeforeABlank", "41 0X 42", false, Refused("第 5 个字符“X”后面缺少十六进制数字")},
        HexCase{"PrefixInsideARun", "410x42", false, Refused("第 4 个字符“x”不是十六进制数字")}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers upper and lower case, and packed and spaced pairs, in a single text.
TEST(HexInput, EveryByteValueRoundTrips) {
    std::string text, bytes;
    // Two digits, a blank and the terminating zero fill this exactly.
    char pair[4];
    for (int b = 0; b < 256; ++b) {
        // Even values are upper case without a blank, odd ones lower case with one, so the text
        // runs "0001 0203 " and later "0A0b ".
        std::snprintf(pair, sizeof pair, b % 2 ? "%02x " : "%02X", b);
        text += pair;
        bytes += static_cast<char>(b);
    }
    const client::HexInput input = client::ParseHexInput(text);
    ASSERT_TRUE(input.ok) << input.error;
    EXPECT_EQ(input.bytes, bytes);
}

}  // namespace
