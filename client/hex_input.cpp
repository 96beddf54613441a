/*
 * Turns typed hexadecimal text into bytes in one scan from left to right that ends at the first
 * fault. ParseHexInput steps over blanks, prefixes and digit pairs by byte index. On a fault it
 * drops what it has gathered and returns the fresh result that Refused builds, so the caller gets
 * the bytes of the whole text or none.
 */
#include "client/hex_input.h"

#include <cstdio>

namespace client {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The place of byte `index` as the user counts it: characters from 1.
int CharacterNumber(std::string_view text, std::size_t index) {
    // Counts the bytes up to and including `index` that start a character: in "41 é5" the 5 is at
    // byte index 5 but is reported as character 5, since é takes two bytes.
    int number = 0;
    for (std::size_t i = 0; i <= index && i < text.size(); ++i)
        if (!IsUtf8Continuation(text[i])) ++number;
    return number;
}

// The whole character that starts at byte `index`.
std::string_view CharacterAt(std::string_view text, std::size_t index) {
    std::size_t end = index + 1;
    while (end < text.size() && IsUtf8Continuation(text[end])) ++end;
    return text.substr(index, end - index);
}

HexInput Refused(std::string_view text, std::size_t index, const char* fault) {
    // The fixed text takes 17 bytes in UTF-8 and an int at most 11, so 40 bytes also hold the
    // terminator.
    char place[40];
    std::snprintf(place, sizeof place, "第 %d 个字符“", CharacterNumber(text, index));
    HexInput result;
    result.error =
        std::string("十六进制发送：") + place + std::string(CharacterAt(text, index)) + "”" + fault + "，没有发送";
    return result;
}

bool StartsWithPrefix(std::string_view text, std::size_t at) {
    return at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
}

}  // namespace

HexInput ParseHexInput(std::string_view text) {
    HexInput result;
    std::size_t at = 0;
    while (at < text.size()) {
        if (IsBlank(text[at])) {
            ++at;
            continue;
        }
        // A group: an optional "0x", then pairs up to the next blank.
        if (StartsWithPrefix(text, at)) {
            at += 2;
            if (at == text.size() || IsBlank(text[at])) return Refused(text, at - 1, "后面缺少十六进制数字");
        }
        while (at < text.size() && !IsBlank(text[at])) {
            const int high = HexValue(text[at]);
            if (high < 0) return Refused(text, at, "不是十六进制数字");
            // The partner is looked for within the group only: "123 4" is refused at the 3, not
            // read as the pair 34. This test also keeps the read of at + 1 below inside the text.
            if (at + 1 == text.size() || IsBlank(text[at + 1]))
                return Refused(text, at, "落单，十六进制数字要两个一组");
            const int low = HexValue(text[at + 1]);
            if (low < 0) return Refused(text, at + 1, "不是十六进制数字");
            result.bytes += static_cast<char>(high * 16 + low);
            at += 2;
        }
    }
    result.ok = true;
    return result;
}

}  // namespace client
