// Inside the dialog framework without a display: an edit control's text and
// selection, as the edit messages see them.
//
// Positions count characters as the edits with a display count them: UTF-16
// code units (a character beyond the basic plane counts two). A multi-line
// edit keeps its lines broken by "\n" alone (a carriage return breaks no line
// and is dropped on the way in) and gives them back joined by "\r\n"; a line
// break counts one position. The caret is the selection's moving end.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class EditText {
public:
    EditText(bool multiLine, const std::string& utf8);

    // The whole text; the caret goes to the start, nothing is selected.
    void Set(const std::string& utf8);
    std::string Get() const;
    int Length() const { return m_length; }

    // Start -1 removes the selection (the caret stays); end -1 (or past the
    // end) selects to the end.
    void Select(std::intptr_t start, std::intptr_t end);
    void SelectAll() { Select(0, -1); }
    int SelectionStart() const { return m_anchor < m_caret ? m_anchor : m_caret; }
    int SelectionEnd() const { return m_anchor < m_caret ? m_caret : m_anchor; }
    // Replaces the selection (or inserts at the caret); the caret follows the new text.
    void ReplaceSelection(const std::string& utf8);

    // The line (from 0) that holds position `index` (-1: the caret's line).
    int LineFromChar(std::intptr_t index) const;
    // The position where line `line` starts (-1: the caret's line); -1 when there is none.
    int LineIndex(std::intptr_t line) const;

private:
    std::string Incoming(const std::string& utf8) const;
    int Clamp(std::intptr_t position) const;

    bool m_multiLine;
    std::string m_text;  // UTF-8
    int m_length = 0;    // in positions
    int m_anchor = 0;
    int m_caret = 0;
};

// The number of positions (UTF-16 code units) of UTF-8 text.
int Utf16Length(const std::string& utf8);

}  // namespace platform
