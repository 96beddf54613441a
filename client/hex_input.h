// The send field read as hexadecimal bytes ("十六进制发送"): "41 54 0D 0A".
//
// The text is pairs of hexadecimal digits (either case), each pair one byte.
// Blanks (spaces and tabs) may stand between pairs, never inside one; a group
// of pairs may start with "0x" or "0X" ("0x41 0x54", "0x41540D0A"). Anything
// else is refused with a message that names the first fault and its place,
// counted in characters from 1: a character that is no hexadecimal digit, a
// digit left without its partner (the last digit of a group of odd length),
// an "0x" with no digits after it. A text of blanks only is no bytes at all.
#pragma once

#include <string>
#include <string_view>

namespace client {

struct HexInput {
    bool ok = false;
    std::string bytes;  // the bytes, when ok
    std::string error;  // the fault and its place, when not (ends in "，没有发送")
};

HexInput ParseHexInput(std::string_view text);

}  // namespace client
