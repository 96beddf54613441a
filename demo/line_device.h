// The demonstration device's behaviour, apart from the pseudo-terminal it runs on.
//
// LineDevice cuts the bytes written to the device into lines and answers each:
// "AT" (any case, blanks around it ignored) with "OK\r\n", anything else with
// the line itself and "\r\n". A line ends at CR or LF; CR LF ends one line, and
// empty lines get no answer. Flush ends a line that has no ending yet (the
// device calls it after a moment of silence).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct termios;

namespace demo {

class LineDevice {
public:
    // Takes bytes written to the device; returns the answers to the lines they complete.
    std::string Feed(std::string_view bytes);
    // Ends the pending line, if any; returns its answer.
    std::string Flush();
    bool HasPartialLine() const { return !m_partial.empty(); }
    // The lines completed since the last call, as received.
    std::vector<std::string> TakeReceivedLines();

private:
    std::string EndLine();

    std::string m_partial;
    std::vector<std::string> m_received;
};

// Line settings as a serial program sets them on the device.
struct LineSettings {
    unsigned baud = 0;  // 0: unknown
    int dataBits = 8;
    char parity = 'N';  // N, E, O
    int stopBits = 1;
};

LineSettings SettingsFromTermios(const termios& t);
// "115200 8N1"
std::string Describe(const LineSettings& settings);
// Time that `bytes` take on a line with these settings (0 when the baud rate is unknown).
unsigned long TransmitMicros(const LineSettings& settings, std::size_t bytes);
// The bytes as a quoted C-style literal, for the log: "OK\r\n".
std::string Quote(std::string_view bytes);

}  // namespace demo
