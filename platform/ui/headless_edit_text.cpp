/*
 * Keeps an edit's text as UTF-8 while callers name places in it by UTF-16 position, so selection
 * edits and line queries walk the bytes to convert. Text enters through Incoming, which drops
 * carriage returns in a multi-line edit, and Get puts one back before each line feed. Set and
 * ReplaceSelection recompute m_length, the bound for later positions.
 */
#include "platform/ui/headless_edit_text.h"

#include <algorithm>

namespace platform {
namespace {

// The positions one character takes, from its first UTF-8 byte.
int PositionsOfLead(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }
bool IsLead(unsigned char byte) { return (byte & 0xC0) != 0x80; }

// The byte offset of position `position` (whole characters; the end when past it).
std::size_t ByteOffset(const std::string& utf8, int position) {
    // For "a", a four-byte character and "b", position 3 is byte 5. Position 2, inside the pair,
    // gives 5 too, so no character is split.
    int at = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (!IsLead(byte)) continue;
        if (at >= position) return i;
        at += PositionsOfLead(byte);
    }
    return utf8.size();
}

}  // namespace

int Utf16Length(const std::string& utf8) {
    int length = 0;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsLead(byte)) length += PositionsOfLead(byte);
    }
    return length;
}

EditText::EditText(bool multiLine, const std::string& utf8) : m_multiLine(multiLine) { Set(utf8); }

std::string EditText::Incoming(const std::string& utf8) const {
    if (!m_multiLine) return utf8;
    std::string text = utf8;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

void EditText::Set(const std::string& utf8) {
    m_text = Incoming(utf8);
    m_length = Utf16Length(m_text);
    m_anchor = m_caret = 0;
}

std::string EditText::Get() const {
    if (!m_multiLine) return m_text;
    std::string text;
    text.reserve(m_text.size());
    for (char c : m_text) {
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

int EditText::Clamp(std::intptr_t position) const {
    // Compared at full width, before narrowing to int.
    return position < 0 || position > m_length ? m_length : static_cast<int>(position);
}

void EditText::Select(std::intptr_t start, std::intptr_t end) {
    if (start < 0) {
        m_anchor = m_caret;
        return;
    }
    // The anchor may lie after the caret; SelectionStart and SelectionEnd sort the two.
    m_anchor = Clamp(start);
    m_caret = Clamp(end);
}

void EditText::ReplaceSelection(const std::string& utf8) {
    const std::string inserted = Incoming(utf8);
    // Taken before the text and caret change. Replacing 1 to 3 of "abcd" with "x" gives "axd" and
    // caret 2.
    const int start = SelectionStart();
    const std::size_t from = ByteOffset(m_text, start);
    const std::size_t to = ByteOffset(m_text, SelectionEnd());
    m_text.replace(from, to - from, inserted);
    m_length = Utf16Length(m_text);
    m_anchor = m_caret = start + Utf16Length(inserted);
}

int EditText::LineFromChar(std::intptr_t index) const {
    if (!m_multiLine) return 0;
    const int position = index < 0 ? m_caret : std::min(static_cast<int>(index), m_length);
    const std::size_t end = ByteOffset(m_text, position);
    // Counts the breaks before the position, so a break belongs to the line it ends.
    return static_cast<int>(std::count(m_text.begin(), m_text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

int EditText::LineIndex(std::intptr_t line) const {
    if (!m_multiLine) return line <= 0 ? 0 : -1;
    const int wanted = line < 0 ? LineFromChar(-1) : static_cast<int>(line);
    int current = 0;
    int position = 0;
    for (std::size_t i = 0; i < m_text.size() && current < wanted; ++i) {
        const auto byte = static_cast<unsigned char>(m_text[i]);
        if (!IsLead(byte)) continue;
        position += PositionsOfLead(byte);
        if (byte == '\n') ++current;
    }
    return current == wanted ? position : -1;
}

}  // namespace platform
