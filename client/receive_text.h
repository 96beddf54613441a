// CReceiveText: turns the bytes received on a connection into text that the
// receive box shows, without losing or hiding any byte.
//
// The bytes are read in the code page given (the system's, GetACP: UTF-8
// normally, GBK or GB18030 under such a locale); the text comes out as UTF-8,
// the programs' own narrow strings.
//  - Text, CR, LF and TAB pass unchanged.
//  - Every other byte shows as "\xNN" (two upper-case hexadecimal digits, one
//    escape per byte): the control bytes 0x00 to 0x1F and 0x7F ("\x00",
//    "\x1B"), bytes that do not decode in the code page (in UTF-8: a stray
//    0x80 to 0xFF, an overlong form, a surrogate, a value above U+10FFFF), and
//    the bytes of characters that the receive box would not show as they are:
//    the C1 controls U+0080 to U+009F, the line and paragraph separators
//    U+2028 and U+2029, the byte-order mark U+FEFF (anywhere), and the
//    noncharacters U+FDD0 to U+FDEF and U+xxFFFE / U+xxFFFF (the text widgets
//    use some of them as markers, or drop or break lines at them).
//    Plain ASCII escapes show in every font, unlike control pictures.
//  - A character cut off at the end of the bytes given is kept and completed
//    by the next call: the server sends one byte per message, so a character
//    of several bytes usually arrives in as many messages.
// Finish shows a tail that never completed (as escapes) and starts afresh;
// it belongs to the end of a connection, or to a switch to the hex view.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/code_page.h"

namespace client {

class CReceiveText {
public:
    explicit CReceiveText(UINT codePage = CP_UTF8);

    // The display text of `bytes`, after what earlier calls left incomplete.
    std::string Decode(std::string_view bytes);
    // The display text of an incomplete tail still held (empty when none).
    std::string Finish();
    bool HasPendingTail() const { return !m_tail.empty(); }
    UINT CodePage() const { return m_codePage; }

private:
    // `final`: no more bytes follow, so nothing is held back as a tail.
    void DecodeUtf8(const std::string& input, std::string& out, bool final);
    void DecodeCodePage(const std::string& input, std::string& out, bool final);

    UINT m_codePage;
    int m_maxCharSize;   // bytes of the code page's longest character
    std::string m_tail;  // the start of a character, shorter than m_maxCharSize
};

// The bytes as hexadecimal pairs, each followed by a blank: "4F 4B 0D 0A ".
std::string HexPairs(std::string_view bytes);

}  // namespace client
