// How received bytes become the receive box's text: nothing is lost, what is
// not text shows visibly, and characters split across messages come out whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/receive_text.h"

namespace {

// The text shown for `bytes` received as one message on a connection that then ends.
std::string DecodeAll(const std::string& bytes) {
    client::CReceiveText text;
    std::string shown = text.Decode(bytes);
    return shown + text.Finish();
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string shown;
};

class ReceiveTextTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ReceiveTextTable, ShowsEveryByte) {
    EXPECT_EQ(DecodeAll(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ReceiveTextTable,
    ::testing::Values(
        DecodeCase{"PlainLine", "OK\r\n", "OK\r\n"},
        DecodeCase{"TabKept", "a\tb", "a\tb"},
        DecodeCase{"ZeroInTheMiddleKeepsWhatFollows", std::string("AB\0CD", 5), "AB\\x00CD"},
        DecodeCase{"ZeroFirst", std::string("\0", 1), "\\x00"},
        DecodeCase{"EscapeAndBellAndDelete", "\x1b[0m\x07\x7f", "\\x1B[0m\\x07\\x7F"},
        DecodeCase{"ChineseWhole", "\xe6\x8e\xa5\xe6\x94\xb6", "接收"},
        DecodeCase{"FourByteCharacter", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        DecodeCase{"StrayContinuation", "a\x80z", "a\\x80z"},
        DecodeCase{"InvalidLeadBytes", "\xc0\xc1\xf5\xff", "\\xC0\\xC1\\xF5\\xFF"},
        DecodeCase{"OverlongThreeByte", "\xe0\x80\xaf", "\\xE0\\x80\\xAF"},
        DecodeCase{"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        DecodeCase{"AboveUnicode", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        DecodeCase{"BrokenSequenceThenText", "\xe6\x8e" "A", "\\xE6\\x8EA"},
        DecodeCase{"TruncatedAtEndShownOnFinish", "x\xe6\x8e", "x\\xE6\\x8E"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiveText, EveryHighByteAloneIsShownAsItsEscape) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        EXPECT_EQ(DecodeAll(std::string(1, static_cast<char>(b))), hex) << "byte " << b;
    }
}

TEST(ReceiveText, CharacterSplitAcrossMessagesComesOutWhole) {
    // The server sends one byte per message: "接收" arrives in six pieces.
    const std::string bytes = "\xe6\x8e\xa5\xe6\x94\xb6\xf0\x9f\x98\x80!";
    client::CReceiveText text;
    std::string shown;
    std::vector<std::string> pieces;
    for (char c : bytes) {
        pieces.push_back(text.Decode(std::string(1, c)));
        shown += pieces.back();
    }
    EXPECT_EQ(shown, "接收\xf0\x9f\x98\x80!");
    EXPECT_EQ(pieces[0], "");  // nothing shown until the character is whole
    EXPECT_EQ(pieces[2], "接");
    EXPECT_FALSE(text.HasPendingTail());
}

TEST(ReceiveText, TailBrokenByTheNextMessageIsEscapedAndTheRestRead) {
    client::CReceiveText text;
    EXPECT_EQ(text.Decode("\xe6"), "");
    EXPECT_TRUE(text.HasPendingTail());
    EXPECT_EQ(text.Decode("OK"), "\\xE6OK");
    EXPECT_FALSE(text.HasPendingTail());
}

TEST(ReceiveText, FinishStartsAfresh) {
    client::CReceiveText text;
    EXPECT_EQ(text.Decode("\xe6\x8e"), "");
    EXPECT_EQ(text.Finish(), "\\xE6\\x8E");
    EXPECT_EQ(text.Decode("\xa5"), "\\xA5");  // a new connection does not continue the old tail
    EXPECT_EQ(text.Finish(), "");
}

}  // namespace
