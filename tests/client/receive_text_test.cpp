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
    // The decoder is new on each call, so an incomplete tail left by one case cannot reach the
    // next.
    client::CReceiveText text;
    std::string shown = text.Decode(bytes);
    // Finish has to run after Decode, since it turns the bytes still held back into escapes: for
    // "x", 0xE6, 0x8E the decoder holds the last two bytes, and they show only through this call.
    return shown + text.Finish();
}

struct DecodeCase {
    const char* name;
    // A string rather than a char pointer, so that a case can hold a zero byte; such cases give
    // their length, as a literal alone would end at the zero.
    std::string bytes;
    std::string shown;
};

class ReceiveTextTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ReceiveTextTable, ShowsEveryByte) { EXPECT_EQ(DecodeAll(GetParam().bytes), GetParam().shown); }

// The rejected sequences sit just past a limit of UTF-8: E0 80 AF would be "/" (U+002F) in three
// bytes instead of one, ED A0 80 is U+D800, the first surrogate, and F4 90 80 80 is U+110000, one
// past the last code point. Some literals are split before "A" or "B" because a hex escape takes
// in all hex digits that follow it.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ReceiveTextTable,
    ::testing::Values(DecodeCase{"PlainLine", "OK\r\n", "OK\r\n"}, DecodeCase{"TabKept", "a\tb", "a\tb"},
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
                      DecodeCase{"BrokenSequenceThenText",
                                 "\xe6\x8e"
                                 "A",
                                 "\\xE6\\x8EA"},
                      DecodeCase{"TruncatedAtEndShownOnFinish", "x\xe6\x8e", "x\\xE6\\x8E"},
                      // Characters the text widgets would hide, drop or turn into line breaks.
                      DecodeCase{"ByteOrderMarkAtTheStart", "\xef\xbb\xbfOK", "\\xEF\\xBB\\xBFOK"},
                      DecodeCase{"ByteOrderMarkInside",
                                 "A\xef\xbb\xbf"
                                 "B",
                                 "A\\xEF\\xBB\\xBFB"},
                      DecodeCase{"FirstNoncharacterFDD0", "a\xef\xb7\x90z", "a\\xEF\\xB7\\x90z"},
                      DecodeCase{"LastNoncharacterFDEF", "\xef\xb7\xaf", "\\xEF\\xB7\\xAF"},
                      DecodeCase{"CharactersAroundTheNoncharactersShow", "\xef\xb7\x8f\xef\xb7\xb0",
                                 "\xef\xb7\x8f\xef\xb7\xb0"},
                      DecodeCase{"LineSeparator", "\xe2\x80\xa8", "\\xE2\\x80\\xA8"},
                      DecodeCase{"ParagraphSeparator", "\xe2\x80\xa9", "\\xE2\\x80\\xA9"},
                      DecodeCase{"NoncharacterFFFE", "\xef\xbf\xbe", "\\xEF\\xBF\\xBE"},
                      DecodeCase{"NoncharacterFFFF", "\xef\xbf\xbf", "\\xEF\\xBF\\xBF"},
                      DecodeCase{"ReplacementCharacterShows", "\xef\xbf\xbd", "\xef\xbf\xbd"},
                      DecodeCase{"NoncharacterOfAnotherPlane", "\xf0\x9f\xbf\xbf", "\\xF0\\x9F\\xBF\\xBF"},
                      DecodeCase{"C1Control", "\xc2\x85", "\\xC2\\x85"},
                      DecodeCase{"NoBreakSpaceShows", "\xc2\xa0", "\xc2\xa0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiveText, EveryHighByteAloneIsShownAsItsEscape) {
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
    // not end. Lead bytes such as 0xE6 could begin a character, so their escape comes from Finish
    // inside DecodeAll.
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
        // Each result is kept by the index of its byte, so the checks below can tell when a
        // character came out as well as what came out: index 2 is the third byte, which completes
        // the first character.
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
    // 0xE6 opens a three-byte character and "O" cannot continue it, so this call returns the
    // escape of the held byte first and then reads "OK" as plain text.
    EXPECT_EQ(text.Decode("OK"), "\\xE6OK");
    EXPECT_FALSE(text.HasPendingTail());
}

TEST(ReceiveText, MarkersSplitOneBytePerMessageAreStillEscaped) {
    // Finish is not called here: the third byte completes the character, so Decode itself must
    // give all three escapes and leave none waiting.
    for (const std::string bytes : {"\xef\xbb\xbf", "\xef\xb7\x90", "\xe2\x80\xa8"}) {
        client::CReceiveText text;
        std::string shown;
        for (char c : bytes) shown += text.Decode(std::string(1, c));
        std::string expected;
        for (char c : bytes) {
            char hex[8];
            // Without the cast, a char that is signed would reach %02X as a negative int and print
            // as FFFFFFEF instead of EF.
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            expected += hex;
        }
        EXPECT_EQ(shown, expected);
    }
}

// Bytes in GBK (code page 936) and GB18030 (54936), as a device under such a
// system sends them.
struct CodePageCase {
    const char* name;
    // Handed to the decoder's constructor; the tests above that give none expect UTF-8.
    UINT codePage;
    std::string bytes;
    std::string shown;
};

class ReceiveTextCodePage : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(ReceiveTextCodePage, ShowsTheTextAndEveryOtherByteAsEscape) {
    const CodePageCase& c = GetParam();
    {
        // The inner block ends this decoder before the second one starts, so both runs begin
        // without a tail and must give the same text however the bytes are divided.
        client::CReceiveText text(c.codePage);
        const std::string shown = text.Decode(c.bytes);
        EXPECT_EQ(shown + text.Finish(), c.shown) << "in one message";
    }
    client::CReceiveText text(c.codePage);
    std::string shown;
    for (char b : c.bytes) shown += text.Decode(std::string(1, b));
    EXPECT_EQ(shown + text.Finish(), c.shown) << "one byte per message";
}

// In the four-byte GB18030 case, 90 30 81 30 is U+10000, and its 0x30 bytes would be the digit "0"
// if read alone, so they must stay with their lead. A space cannot follow the GBK lead 0xC4, so
// only the lead is escaped and the space is kept.
INSTANTIATE_TEST_SUITE_P(Bytes, ReceiveTextCodePage,
                         ::testing::Values(CodePageCase{"GbkHello", 936, "\xc4\xe3\xba\xc3", "你好"},
                                           CodePageCase{"GbkLineWithControls", 936,
                                                        std::string("OK\r\n\xd6\xd0\0\x1b", 8), "OK\r\n中\\x00\\x1B"},
                                           CodePageCase{"GbkByteThatIsNoCharacter", 936, "\xff", "\\xFF"},
                                           CodePageCase{"GbkEuroSign", 936, "\x80", "\xe2\x82\xac"},
                                           CodePageCase{"GbkLeadWithABadTrail", 936, "\xc4 A", "\\xC4 A"},
                                           CodePageCase{"GbkLeadCutOffAtTheEnd", 936, "A\xc4", "A\\xC4"},
                                           CodePageCase{"Gb18030FourByteCharacter", 54936, "x\x90\x30\x81\x30y",
                                                        "x\xf0\x90\x80\x80y"},
                                           CodePageCase{"Gb18030Chinese", 54936, "\xc4\xe3", "你"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiveText, GbkCharacterWaitsForItsSecondByte) {
    client::CReceiveText text(936);
    EXPECT_EQ(text.Decode("\xc4"), "");
    EXPECT_TRUE(text.HasPendingTail());
    // One message both completes the held character (C4 E3) and brings a byte of its own, and both
    // must come out of the same call.
    EXPECT_EQ(text.Decode("\xe3!"), "你!");
    EXPECT_FALSE(text.HasPendingTail());
}

TEST(ReceiveText, HexPairsShowEveryByte) {
    // A space follows the last pair too, so n bytes give 3n characters (12 here) and the results
    // of successive messages can be joined without a separator.
    EXPECT_EQ(client::HexPairs("OK\r\n"), "4F 4B 0D 0A ");
    EXPECT_EQ(client::HexPairs(std::string("\0\xff\x7f", 3)), "00 FF 7F ");
    EXPECT_EQ(client::HexPairs(""), "");
}

TEST(ReceiveText, FinishStartsAfresh) {
    client::CReceiveText text;
    EXPECT_EQ(text.Decode("\xe6\x8e"), "");
    EXPECT_EQ(text.Finish(), "\\xE6\\x8E");
    // Had Finish kept the tail, 0xA5 would complete E6 8E A5 and show as "接"; alone it is a stray
    // continuation byte, escaped at once, which leaves the next Finish nothing to return.
    EXPECT_EQ(text.Decode("\xa5"), "\\xA5");  // a new connection does not continue the old tail
    EXPECT_EQ(text.Finish(), "");
}

}  // namespace
