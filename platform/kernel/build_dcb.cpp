// BuildCommDCB: line settings from the mode text "baud=B parity=P data=D stop=S".
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/last_error.h"
#include "platform/kernel/comm.h"

namespace {

// Changes A to Z only, whatever the locale, so that keys and letters match in either case:
// "PARITY=E" reads as "parity=e".
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::optional<DWORD> PositiveNumber(std::string_view text) {
    // Ten digits are enough for the largest DWORD, 4294967295, and keep the sum below far from
    // overflowing 64 bits. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Ten digits can still exceed a DWORD: 4294967296 is refused here, before the cast would turn
    // it into 0.
    if (value == 0 || value > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<DWORD>(value);
}

std::optional<BYTE> ParityFromLetter(std::string_view text) {
    if (text.size() != 1) {
        return std::nullopt;
    }
    switch (text[0]) {
    case 'n': return NOPARITY;
    case 'o': return ODDPARITY;
    case 'e': return EVENPARITY;
    case 'm': return MARKPARITY;
    case 's': return SPACEPARITY;
    default: return std::nullopt;
    }
}

// Compares the exact text, so "2.0" is refused.
std::optional<BYTE> StopBitsFromText(std::string_view text) {
    if (text == "1") {
        return ONESTOPBIT;
    }
    if (text == "1.5") {
        return ONE5STOPBITS;
    }
    if (text == "2") {
        return TWOSTOPBITS;
    }
    return std::nullopt;
}

}  // namespace

BOOL BuildCommDCB(LPCSTR settings, DCB* dcb) {
    if (settings == nullptr || dcb == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Everything is read into a copy first: a text that fails changes nothing.
    DCB result = *dcb;
    // A key seen before no longer matches its branch, so a repeated setting fails like an unknown
    // one.
    bool seenBaud = false, seenParity = false, seenData = false, seenStop = false;
    const std::string text = Lower(settings);
    std::size_t position = 0;
    bool any = false;
    for (;;) {
        position = text.find_first_not_of(" \t", position);
        if (position == std::string::npos) {
            break;
        }
        std::size_t end = text.find_first_of(" \t", position);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view item = std::string_view(text).substr(position, end - position);
        // The next search starts at the blank after this item. In "baud=9600 data=8" the first
        // item spans 0 to 9, and the search from 9 finds "data=8" at 10; after that, position 16
        // is the end of the text and the loop stops.
        position = end;
        const std::size_t equals = item.find('=');
        // Blanks split items, so "baud = 9600" fails here on the lone "baud".
        if (equals == std::string_view::npos) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const std::string_view key = item.substr(0, equals);
        const std::string_view value = item.substr(equals + 1);
        bool good = false;
        if (key == "baud" && !seenBaud) {
            if (auto baud = PositiveNumber(value)) {
                result.BaudRate = *baud;
                seenBaud = good = true;
            }
        } else if (key == "parity" && !seenParity) {
            if (auto parity = ParityFromLetter(value)) {
                result.Parity = *parity;
                // Set together with Parity so the two agree: "n" gives 0, the other four letters
                // give 1.
                result.fParity = *parity != NOPARITY ? 1 : 0;
                seenParity = good = true;
            }
        } else if (key == "data" && !seenData) {
            if (value.size() == 1 && value[0] >= '5' && value[0] <= '8') {
                result.ByteSize = static_cast<BYTE>(value[0] - '0');
                seenData = good = true;
            }
        } else if (key == "stop" && !seenStop) {
            if (auto stop = StopBitsFromText(value)) {
                result.StopBits = *stop;
                seenStop = good = true;
            }
        }
        // Unknown keys, repeated keys and bad values all arrive here with `good` still false.
        if (!good) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        any = true;
    }
    // An empty or blank text has no item to fail on, so it is refused here. Settings that a valid
    // text leaves out keep the caller's values.
    if (!any) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *dcb = result;
    return TRUE;
}
