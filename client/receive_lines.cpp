/*
 * Copies the text byte by byte against a column count kept in the object, so the breaks don't
 * depend on how the text is divided between calls.
 */
#include "client/receive_lines.h"

namespace client {

namespace {
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

CReceiveLines::CReceiveLines(int maxChars) : m_maxChars(maxChars > 0 ? maxChars : 1) {}

std::string CReceiveLines::Break(std::string_view text) {
    std::string out;
    // The final 2 is for a line already full on entry: with a bound of 40, 100 bytes can need
    // three breaks, 100 + 4 + 2.
    out.reserve(text.size() + text.size() / static_cast<std::size_t>(m_maxChars) * 2 + 2);
    for (const char c : text) {
        if (c == '\n') {
            m_column = 0;
        } else if (c != '\r' && !IsContinuationByte(c)) {
            if (m_column == m_maxChars) {
                out += "\r\n";
                m_column = 0;
            }
            ++m_column;
        }
        out += c;
    }
    return out;
}

}  // namespace client
