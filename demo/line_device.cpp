/*
 * Turns the bytes written to the demo device into answers, and renders line settings and raw bytes
 * as text. Feed gathers characters in m_partial until a CR or LF; EndLine then records the line in
 * m_received and builds its answer, and Flush takes the same path without a line end. The other
 * functions keep no state: a termios becomes a LineSettings, which Describe prints and
 * TransmitMicros turns into a duration.
 */
#include "demo/line_device.h"

#include <termios.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace demo {

namespace {

std::string Trimmed(const std::string& line) {
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    auto first = std::find_if_not(line.begin(), line.end(), blank);
    // base() of the reverse search is one past the last non-blank. For an all-blank line it is
    // begin() while `first` is end(), so the comparison below yields an empty string.
    auto last = std::find_if_not(line.rbegin(), line.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

bool IsAttention(const std::string& line) {
    const std::string t = Trimmed(line);
    return t.size() == 2 && std::toupper(static_cast<unsigned char>(t[0])) == 'A' &&
           std::toupper(static_cast<unsigned char>(t[1])) == 'T';
}

}  // namespace

std::string LineDevice::Feed(std::string_view bytes) {
    std::string answers;
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            answers += EndLine();
        } else {
            m_partial += c;
        }
    }
    return answers;
}

std::string LineDevice::Flush() { return EndLine(); }

std::vector<std::string> LineDevice::TakeReceivedLines() { return std::exchange(m_received, {}); }

std::string LineDevice::EndLine() {
    // The LF of a CR LF pair finds nothing pending here, so the pair gives one answer even when
    // split between two Feed calls.
    if (m_partial.empty()) return {};
    std::string line = std::exchange(m_partial, {});
    m_received.push_back(line);
    return IsAttention(line) ? std::string("OK\r\n") : line + "\r\n";
}

LineSettings SettingsFromTermios(const termios& t) {
    static const std::pair<speed_t, unsigned> kSpeeds[] = {
        {B50, 50},         {B75, 75},         {B110, 110},        {B134, 134},       {B150, 150},
        {B200, 200},       {B300, 300},       {B600, 600},        {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},     {B4800, 4800},     {B9600, 9600},      {B19200, 19200},   {B38400, 38400},
        {B57600, 57600},   {B115200, 115200}, {B230400, 230400},  {B460800, 460800}, {B500000, 500000},
        {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}};
    LineSettings s;
    const speed_t speed = cfgetospeed(&t);
    // A speed missing from the table leaves baud at 0, which Describe prints as "?".
    for (const auto& [code, baud] : kSpeeds)
        if (code == speed) s.baud = baud;
    switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
    }
    s.parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return s;
}

std::string Describe(const LineSettings& s) {
    char text[48];
    if (s.baud)
        std::snprintf(text, sizeof text, "%u %d%c%d", s.baud, s.dataBits, s.parity, s.stopBits);
    else
        std::snprintf(text, sizeof text, "? %d%c%d", s.dataBits, s.parity, s.stopBits);
    return text;
}

unsigned long TransmitMicros(const LineSettings& s, std::size_t bytes) {
    if (!s.baud) return 0;
    // One start bit, then data, parity and stop bits: 8N1 makes 10. At 115200 baud, 1000 bytes
    // take 10000 bits, or 86805 microseconds after truncation.
    const unsigned long bitsPerChar = 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + s.stopBits;
    return static_cast<unsigned long>(bytes * bitsPerChar * 1000000ULL / s.baud);
}

std::string Quote(std::string_view bytes) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up are not negative: they fail the control test and pass
    // through unchanged.
    for (unsigned char c : bytes) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\x%02X", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

}  // namespace demo
