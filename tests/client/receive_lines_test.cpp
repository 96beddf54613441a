// How the receive box's lines are kept short: a run without a line end goes on
// in a new line after the bound, counted in characters as the box shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/receive_lines.h"

namespace {

struct LinesCase {
    const char* name;
    int maxChars;
    std::vector<std::string> parts;  // handed on one after another
    std::string shown;               // all of them, as the box gets them
};

class ReceiveLinesTable : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ReceiveLinesTable, BreaksOnlyRunsBeyondTheBound) {
    client::CReceiveLines lines(GetParam().maxChars);
    std::string shown;
    for (const std::string& part : GetParam().parts) shown += lines.Break(part);
    EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveLinesTable,
    ::testing::Values(LinesCase{"ShortLinesPass", 4, {"abcd\r\nefg\n"}, "abcd\r\nefg\n"},
                      LinesCase{"ExactlyTheBoundThenALineEnd", 4, {"abcd\r\n", "x"}, "abcd\r\nx"},
                      LinesCase{"OneBeyondTheBound", 4, {"abcde"}, "abcd\r\ne"},
                      LinesCase{"ManyTimesTheBound", 3, {"abcdefghij"}, "abc\r\ndef\r\nghi\r\nj"},
                      LinesCase{"CountCarriesAcrossParts", 4, {"ab", "cd", "ef"}, "abcd\r\nef"},
                      LinesCase{"CarriageReturnsDoNotCount", 4, {"ab\rcd\re"}, "ab\rcd\r\r\ne"},
                      // A character of several bytes counts once and stays whole.
                      LinesCase{"MultiByteCharactersCountOnce", 2, {"接收数据"}, "接收\r\n数据"},
                      LinesCase{"CharacterSplitAcrossPartsStaysWhole", 1, {"a\xe6", "\x8e\xa5"}, "a\r\n\xe6\x8e\xa5"},
                      LinesCase{"EscapesAreCharactersLikeAnyOther", 8, {"\\x00\\x01\\x02"}, "\\x00\\x01\r\n\\x02"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiveLines, RestartBeginsANewLine) {
    client::CReceiveLines lines(3);
    EXPECT_EQ(lines.Break("ab"), "ab");
    lines.Restart();
    EXPECT_EQ(lines.Break("cde"), "cde");
    EXPECT_EQ(lines.Break("f"), "\r\nf");
}

}  // namespace
