// CLineStamps: the arrival time in front of each line of the receive box
// ("时间戳"): "[hh:mm:ss.mmm] ", local time, when the line's first character
// arrives. In the hex view a message is a line, so each message gets one.
//
// A line starts after LF (a CR alone breaks no line in the box). Lines are
// followed also while stamping is off, so that turning it on mid-line stamps
// the next line, not the middle of this one. The stamps are for the box only:
// the log keeps the bytes as they came.
#pragma once

#include <string>
#include <string_view>

namespace client {

class CLineStamps {
public:
    // `text` with `stamp` in front of every line that starts in it (`stamp`
    // empty: the text as it is).
    std::string Stamp(std::string_view text, std::string_view stamp);
    // The box was emptied: the next text starts a line.
    void Restart() { m_atLineStart = true; }

private:
    bool m_atLineStart = true;
};

// "[hh:mm:ss.mmm] " for the local time now.
std::string ArrivalStamp();

}  // namespace client
