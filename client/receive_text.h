// CReceiveText: turns the bytes received on a connection into text that the
// receive box shows, without losing or hiding any byte.
//
// The bytes are read as UTF-8 (the programs' narrow strings are UTF-8 here).
//  - Text, CR, LF and TAB pass unchanged.
//  - Every other byte shows as "\xNN" (two upper-case hexadecimal digits, one
//    escape per byte): the control bytes 0x00 to 0x1F and 0x7F ("\x00",
//    "\x1B"), and bytes that are not part of a valid UTF-8 sequence (a stray
//    0x80 to 0xFF, an overlong form, a surrogate, a value above U+10FFFF).
//    Plain ASCII escapes show in every font, unlike control pictures.
//  - A valid sequence cut off at the end of the bytes given is kept and
//    completed by the next call: the server sends one byte per message, so a
//    three-byte character usually arrives in three messages.
// Finish shows a tail that never completed (as escapes) and starts afresh;
// it belongs to the end of a connection.
#pragma once

#include <string>
#include <string_view>

namespace client {

class CReceiveText {
public:
    // The display text of `bytes`, after what earlier calls left incomplete.
    std::string Decode(std::string_view bytes);
    // The display text of an incomplete tail still held (empty when none).
    std::string Finish();
    bool HasPendingTail() const { return !m_tail.empty(); }

private:
    std::string m_tail;  // the start of a sequence, at most 3 bytes
};

}  // namespace client
