#include "client/receive_text.h"

#include <cstdio>

namespace client {

namespace {

using Byte = unsigned char;

void AppendEscapes(std::string& out, std::string_view bytes) {
    for (char c : bytes) {
        char esc[5];
        std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<Byte>(c));
        out += esc;
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Whether the receive box shows character `cp` as it is.
bool ShowsAsText(char32_t cp) {
    if (cp < 0x20) return cp == '\r' || cp == '\n' || cp == '\t';
    if (cp >= 0x7F && cp <= 0x9F) return false;  // DEL and the C1 controls
    if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;
    if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
    if ((cp & 0xFFFE) == 0xFFFE) return false;
    return true;
}

// The character `cp` that the bytes `original` stand for, as the box shows it.
void AppendCharacter(std::string& out, char32_t cp, std::string_view original) {
    if (ShowsAsText(cp))
        AppendUtf8(out, cp);
    else
        AppendEscapes(out, original);
}

// Length of the UTF-8 sequence that lead byte `b` starts (0: not a lead byte).
int SequenceLength(Byte b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Whether `next` may stand at position `index` (1-based after the lead) of the
// sequence that begins with `lead`: rules out overlong forms, surrogates and
// values above U+10FFFF at the second byte, as UTF-8 requires.
bool ValidContinuation(Byte lead, int index, Byte next) {
    if ((next & 0xC0) != 0x80) return false;
    if (index != 1) return true;
    if (lead == 0xE0) return next >= 0xA0;
    if (lead == 0xED) return next <= 0x9F;
    if (lead == 0xF0) return next >= 0x90;
    if (lead == 0xF4) return next <= 0x8F;
    return true;
}

char32_t Utf8Value(std::string_view s) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<Byte>(s[k])); };
    switch (s.size()) {
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// The one character that `bytes` make in `codePage` (false when they make
// none, or not exactly one).
bool DecodeOne(UINT codePage, std::string_view bytes, char32_t& cp) {
    WCHAR wide[4];
    const int units =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide, 4);
    if (units == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF)) {
        cp = wide[0];
        return true;
    }
    if (units == 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<char32_t>(wide[0]) - 0xD800) << 10) + (wide[1] - 0xDC00);
        return true;
    }
    return false;
}

// Shows the byte at `i` and steps past it when it is ASCII (the same in every
// code page); false, and nothing done, otherwise.
bool AppendAscii(const std::string& input, std::size_t& i, std::string& out) {
    const Byte b = static_cast<Byte>(input[i]);
    if (b >= 0x80) return false;
    AppendCharacter(out, b, std::string_view(input).substr(i, 1));
    ++i;
    return true;
}

}  // namespace

CReceiveText::CReceiveText(UINT codePage) : m_codePage(codePage == CP_ACP ? GetACP() : codePage), m_maxCharSize(4) {
    CPINFO info{};
    if (m_codePage != CP_UTF8 && GetCPInfo(m_codePage, &info))
        m_maxCharSize = static_cast<int>(info.MaxCharSize);
    else
        m_codePage = m_codePage == CP_UTF8 || IsValidCodePage(m_codePage) ? m_codePage : CP_UTF8;
}

std::string CReceiveText::Decode(std::string_view bytes) {
    std::string input = std::move(m_tail);
    m_tail.clear();
    input.append(bytes.data(), bytes.size());

    std::string out;
    out.reserve(input.size());
    if (m_codePage == CP_UTF8)
        DecodeUtf8(input, out, false);
    else
        DecodeCodePage(input, out, false);
    return out;
}

void CReceiveText::DecodeUtf8(const std::string& input, std::string& out, bool final) {
    std::size_t i = 0;
    while (i < input.size()) {
        if (AppendAscii(input, i, out)) continue;
        const Byte b = static_cast<Byte>(input[i]);
        const int length = SequenceLength(b);
        if (length == 0) {
            AppendEscapes(out, std::string_view(input).substr(i, 1));
            ++i;
            continue;
        }
        int have = 1;
        while (have < length && i + have < input.size() &&
               ValidContinuation(b, have, static_cast<Byte>(input[i + have])))
            ++have;
        if (have == length) {
            const std::string_view sequence = std::string_view(input).substr(i, length);
            AppendCharacter(out, Utf8Value(sequence), sequence);
            i += length;
        } else if (i + have == input.size() && !final) {
            // A valid start cut off by the end of the bytes: wait for the rest.
            m_tail.assign(input, i, have);
            break;
        } else {
            // Broken sequence: escape the lead and read on from the next byte.
            AppendEscapes(out, std::string_view(input).substr(i, 1));
            ++i;
        }
    }
}

void CReceiveText::DecodeCodePage(const std::string& input, std::string& out, bool final) {
    std::size_t i = 0;
    while (i < input.size()) {
        if (AppendAscii(input, i, out)) continue;
        const Byte b = static_cast<Byte>(input[i]);
        // The shortest run of bytes from here that makes one character.
        const std::size_t left = input.size() - i;
        bool decoded = false;
        for (std::size_t n = 1; n <= static_cast<std::size_t>(m_maxCharSize) && n <= left; ++n) {
            char32_t cp = 0;
            const std::string_view bytes = std::string_view(input).substr(i, n);
            if (DecodeOne(m_codePage, bytes, cp)) {
                AppendCharacter(out, cp, bytes);
                i += n;
                decoded = true;
                break;
            }
        }
        if (decoded) continue;
        if (!final && left < static_cast<std::size_t>(m_maxCharSize) && IsDBCSLeadByteEx(m_codePage, b)) {
            // May be a character whose rest comes with the next message.
            m_tail.assign(input, i, left);
            break;
        }
        AppendEscapes(out, std::string_view(input).substr(i, 1));
        ++i;
    }
}

std::string CReceiveText::Finish() {
    // No more bytes come: what of the tail makes text shows as such, the rest as escapes.
    const std::string input = std::move(m_tail);
    m_tail.clear();
    std::string out;
    if (m_codePage == CP_UTF8)
        DecodeUtf8(input, out, true);
    else
        DecodeCodePage(input, out, true);
    return out;
}

std::string HexPairs(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const Byte b = static_cast<Byte>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
        out += ' ';
    }
    return out;
}

}  // namespace client
