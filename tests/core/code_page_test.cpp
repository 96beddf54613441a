// Code pages: the locale's character set as the system's code page, and the
// conversions to and from UTF-16 with the original platform's conventions.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/core/last_error.h"

namespace {

// Calls twice: with a null buffer to get the length in UTF-16 units, then with a buffer of just
// that length, where the same count must come back. A count of zero or less gives the marker text,
// so a failed conversion shows up as a mismatch in the caller's comparison.
std::u16string ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
    const int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return u"<failed>";
    std::u16string wide(static_cast<std::size_t>(n), u'\0');
    EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n), n);
    return wide;
}

// Measures and converts like ToWide, but has no failure marker: a zero count gives an empty
// string. The caller's flag goes to both calls, so it holds what the converting call left there.
std::string ToBytes(UINT codePage, const std::u16string& wide, BOOL* usedDefault = nullptr) {
    const int n =
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, usedDefault);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr,
                                  usedDefault),
              n);
    return bytes;
}

// The name becomes part of the test's name, so it must be unique in the list and made of letters
// and digits. The texts are string objects because they may hold zeros.
struct RoundTrip {
    const char* name;
    UINT codePage;
    std::string bytes;
    std::u16string text;
};

class CodePageRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodePageRoundTrip, BytesBecomeTheTextAndBack) {
    EXPECT_EQ(ToWide(GetParam().codePage, GetParam().bytes, MB_ERR_INVALID_CHARS), GetParam().text);
    // Starts as TRUE so that the last check proves the conversion cleared it.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(ToBytes(GetParam().codePage, GetParam().text, &usedDefault), GetParam().bytes);
    EXPECT_FALSE(usedDefault);
}

// GbkMixed passes its lengths because the literals hold a zero that would otherwise end them: four
// ASCII bytes, two characters of two bytes, the zero and the x make 10 bytes, but 8 UTF-16 units.
// The emoji and the four-byte GB18030 case each become a surrogate pair.
INSTANTIATE_TEST_SUITE_P(Texts, CodePageRoundTrip,
                         ::testing::Values(RoundTrip{"Utf8Chinese", CP_UTF8, "\xE4\xBD\xA0\xE5\xA5\xBD", u"你好"},
                                           RoundTrip{"Utf8Emoji", CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"},
                                           RoundTrip{"GbkChinese", 936, "\xC4\xE3\xBA\xC3", u"你好"},
                                           RoundTrip{"GbkMixed", 936, std::string("AT\r\n\xD6\xD0\xCE\xC4\0x", 10),
                                                     std::u16string(u"AT\r\n中文\0x", 8)},
                                           RoundTrip{"Gb18030FourBytes", 54936, "\x90\x30\x81\x30", u"\U00010000"},
                                           RoundTrip{"Latin1", 28591, "caf\xE9", u"café"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodePage, BytesThatDoNotDecodeFailStrictlyOrBecomeReplacementCharacters) {
    struct Case {
        UINT codePage;
        std::string bytes;
        std::u16string lenient;
    };
    // Each undecodable byte gives one U+FFFD here, so the two bytes of the cut-off character give
    // two. The literal with \xff is split because the A after it would be read as another hex
    // digit.
    const std::vector<Case> cases = {
        {CP_UTF8, "a\xFFz", u"a\uFFFDz"},
        {CP_UTF8, "\xE4\xBD", u"\uFFFD\uFFFD"},  // cut off
        {936,
         "\xff"
         "A",
         u"\uFFFDA"},
        {936, "A\xC4", u"A\uFFFD"},  // a lead byte alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Cleared each time round, so the error code checked below cannot be left from the case
        // before.
        SetLastError(0);
        // Strict decoding must fail already in the measuring call, with no output buffer given.
        EXPECT_EQ(MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                      static_cast<int>(c.bytes.size()), nullptr, 0),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        EXPECT_EQ(ToWide(c.codePage, c.bytes), c.lenient);
    }
}

TEST(CodePage, CharactersTheCodePageLacksBecomeTheDefaultCharacter) {
    BOOL usedDefault = FALSE;
    // The emoji is two UTF-16 units but one character, so it gives a single question mark: four
    // units in, three bytes out.
    EXPECT_EQ(ToBytes(936, u"A\U0001F600B", &usedDefault), "A?B");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(ToBytes(28591, u"中", &usedDefault), "?");
    EXPECT_TRUE(usedDefault);
}

TEST(CodePage, SizesBuffersAndTerminatingZeroAsTheOriginal) {
    WCHAR small[1];
    SetLastError(0);
    // An explicit length of 2 leaves the terminating zero out, yet two characters still do not fit
    // in one unit.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, small, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    WCHAR wide[8];
    // Length -1 means up to and including the terminating zero: a, b and the zero make 3.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, wide, 8), 3);  // the zero counts
    EXPECT_EQ(wide[2], u'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 2, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "ab", 2, wide, 8), 0);  // no such code page
}

TEST(CodePage, LeadBytesAndCharacterSizes) {
    EXPECT_TRUE(IsDBCSLeadByteEx(936, 0xC4));
    EXPECT_TRUE(IsDBCSLeadByteEx(936, 0x81));
    EXPECT_FALSE(IsDBCSLeadByteEx(936, 0x41));
    // 0x80 lies just below 0x81, the lowest lead byte checked above, and pins the edge of the
    // range.
    EXPECT_FALSE(IsDBCSLeadByteEx(936, 0x80));
    // In a single-byte code page 0xE9 is a whole character, so no byte there leads another.
    EXPECT_FALSE(IsDBCSLeadByteEx(28591, 0xE9));
    CPINFO info{};
    ASSERT_TRUE(GetCPInfo(936, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);
    ASSERT_TRUE(GetCPInfo(54936, &info));
    EXPECT_EQ(info.MaxCharSize, 4u);
    ASSERT_TRUE(GetCPInfo(CP_UTF8, &info));
    EXPECT_EQ(info.MaxCharSize, 4u);
    EXPECT_FALSE(GetCPInfo(12345, &info));
}

TEST(CodePage, SystemCodePageFollowsTheLocalesCharacterSet) {
    // Copied at once, because a later setlocale may overwrite the string it returned. The locale
    // belongs to the whole process, so it is put back at the end for the tests that follow.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(GetACP(), CP_UTF8);  // plain ASCII says nothing: the programs' own UTF-8
    // setlocale returns null and changes nothing when the system lacks the locale, so these checks
    // are skipped there.
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
        EXPECT_EQ(GetACP(), CP_UTF8);
    }
    // The GBK locale is made by the client's tests' set-up; here only when present.
    if (std::setlocale(LC_CTYPE, "zh_CN.GBK")) {
        EXPECT_EQ(GetACP(), 936u);
        // CP_ACP must resolve to 936 at the time of the call: C4 E3 is one character in GBK and
        // not valid UTF-8.
        EXPECT_EQ(ToWide(CP_ACP, "\xC4\xE3"), u"你");
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
