// The bytes that a text typed into the window becomes on the connection: the
// text in the system's code page (GetACP; the window's own strings are UTF-8).
#pragma once

#include <string>

#include "platform/ui/afx.h"

namespace client {

// `text` in `codePage`; false when the code page has no character for some
// of it (`bytes` then holds the text with '?' there, and must not be sent).
bool EncodeForWire(const CString& text, UINT codePage, std::string& bytes);

}  // namespace client
