/*
 * Adds line stamps to text by means of a flag that outlives each call, and formats the local time
 * as such a stamp.
 */
#include "client/receive_stamps.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace client {

std::string CLineStamps::Stamp(std::string_view text, std::string_view stamp) {
    std::string out;
    out.reserve(text.size() + stamp.size());
    for (char c : text) {
        // Tested before the character is added, so a closing LF leaves the stamp to the next
        // call's text: "a\nb" becomes stamp, "a\n", stamp, "b".
        if (m_atLineStart) out += stamp;
        out += c;
        m_atLineStart = c == '\n';
    }
    return out;
}

std::string ArrivalStamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm* local = std::localtime(&seconds);  // the window's thread only
    char stamp[24];
    // A null result from localtime gives zeros for the clock fields, while the milliseconds still
    // show.
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d.%03d] ", local ? local->tm_hour : 0, local ? local->tm_min : 0,
                  local ? local->tm_sec : 0, static_cast<int>(millis));
    return stamp;
}

}  // namespace client
