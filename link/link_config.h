// The link configuration line: the first message of a connection, naming the
// server's serial port and its line settings, as in "COM1:115200,8,N,1".
//
// Grammar (the items of the scanf format "%3s%3d:%d,%d,%c,%d", in order, with
// the port number's digits only):
//   1. after any white space, up to three characters that are not white space:
//      the prefix, never compared ("COM", "com" or anything else);
//   2. after any white space, one to three decimal digits, no sign: the port
//      number (COM1, COM12, COM123; a fourth digit stands where the colon must);
//   3. a colon;   4. after any white space, a decimal integer: the baud rate;
//   5. a comma;   6. after any white space, a decimal integer: the data bits;
//   7. a comma;   8. the very next character, white space included: the parity;
//   9. a comma;  10. after any white space, a decimal integer: the stop bits.
// The line ends after the stop bits' digits and one line end right behind them
// (CR, LF or CR LF); whatever follows is not part of it (on a connection, it is
// the port's first data). A zero byte ends the text the line is read from.
// Values are not checked for meaning: the port refuses settings it cannot take
// when it is configured.
//
// A line is usable only when all six items convert and the settings text they
// make ("baud=%d parity=%c data=%d stop=%d") fits its 49 characters; otherwise
// the parse says why, and no port is to be opened from it.
#pragma once

#include <cstddef>

#include "link/link_limits.h"
#include "platform/core/win_types.h"

namespace linkproto {

enum class LinkConfigResult {
    Complete,    // all six items converted and the settings text fits
    Incomplete,  // fewer than six items converted (see `itemsConverted`)
    DoesNotFit,  // all six converted, but the settings text would not fit (or a number overflows)
};

struct LinkConfig {
    char prefix[4] = {};  // up to three characters
    int portNumber = 0;   // 0 to 999: the n of COMn
    int baudRate = 0;
    int dataBits = 0;
    char parity = '\0';
    int stopBits = 0;
    int itemsConverted = 0;  // 0 to 6, in the order of the fields above (data bits before parity)
    int lineLength = 0;      // bytes the line takes, its line end included (once all six converted)
};

// Parses `length` bytes of `text`. Items that do not convert keep their defaults.
LinkConfigResult ParseLinkConfig(const char* text, int length, LinkConfig& config);

// Formats the settings text the port is configured with into `buffer`, always
// zero-terminated; returns the length the whole text has (as snprintf does),
// so a result of `size` or more means it was cut.
int FormatSettingsText(char* buffer, std::size_t size, int baudRate, char parity, int dataBits, int stopBits);

}  // namespace linkproto
