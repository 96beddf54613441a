#include "client/receive_text.h"

#include <cstdio>

namespace client {

namespace {

using Byte = unsigned char;

void AppendEscape(std::string& out, Byte b) {
    char esc[5];
    std::snprintf(esc, sizeof esc, "\\x%02X", b);
    out += esc;
}

// Length of the sequence that lead byte `b` starts (0: not a lead byte).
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

}  // namespace

std::string CReceiveText::Decode(std::string_view bytes) {
    std::string input = std::move(m_tail);
    m_tail.clear();
    input.append(bytes.data(), bytes.size());

    std::string out;
    out.reserve(input.size());
    std::size_t i = 0;
    while (i < input.size()) {
        const Byte b = static_cast<Byte>(input[i]);
        if (b < 0x80) {
            if (b >= 0x20 && b != 0x7F) {
                out += static_cast<char>(b);
            } else if (b == '\r' || b == '\n' || b == '\t') {
                out += static_cast<char>(b);
            } else {
                AppendEscape(out, b);
            }
            ++i;
            continue;
        }
        const int length = SequenceLength(b);
        if (length == 0) {
            AppendEscape(out, b);
            ++i;
            continue;
        }
        int have = 1;
        while (have < length && i + have < input.size() &&
               ValidContinuation(b, have, static_cast<Byte>(input[i + have])))
            ++have;
        if (have == length) {
            out.append(input, i, length);
            i += length;
        } else if (i + have == input.size()) {
            // A valid start cut off by the end of the bytes: wait for the rest.
            m_tail.assign(input, i, have);
            break;
        } else {
            // Broken sequence: escape the lead and read on from the next byte.
            AppendEscape(out, b);
            ++i;
        }
    }
    return out;
}

std::string CReceiveText::Finish() {
    std::string out;
    for (char c : m_tail) AppendEscape(out, static_cast<Byte>(c));
    m_tail.clear();
    return out;
}

}  // namespace client
