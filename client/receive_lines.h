// CReceiveLines: keeps every line of the receive box shorter than a bound.
//
// A run of more than `maxChars` characters without a line end goes on in a
// new line ("\r\n" is put in front of the character that would exceed it).
// Characters are counted as the box shows them: a UTF-8 character counts
// once and is never split; CR is not shown and does not count; LF ends the
// line. The count carries from one call to the next, as the box's last line
// does.
#pragma once

#include <string>
#include <string_view>

namespace client {

class CReceiveLines {
public:
    explicit CReceiveLines(int maxChars);

    // `text` (UTF-8) with the line breaks it needs after what came before.
    std::string Break(std::string_view text);
    // The box was emptied: the next text starts a line.
    void Restart() { m_column = 0; }

private:
    int m_maxChars;
    int m_column = 0;  // characters of the box's last line so far
};

}  // namespace client
