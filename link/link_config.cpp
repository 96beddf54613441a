#include "link/link_config.h"

#include <climits>
#include <cstdio>

namespace linkproto {

namespace {

// The port number has one to three digits: COM1 to COM999.
constexpr int kPortNumberDigits = 3;

// Reads a line the way scanf reads its input, item by item.
class LineScanner {
public:
    LineScanner(const char* text, int length) : m_text(text), m_end(length < 0 ? 0 : length) {
        // The line ends at a zero byte, as a C string would.
        for (int i = 0; i < m_end; ++i)
            if (text[i] == '\0') {
                m_end = i;
                break;
            }
    }

    // "%Ns": skips white space, then takes 1 to `width` characters that are not white space.
    bool Word(char* out, int width) {
        SkipSpace();
        int n = 0;
        while (n < width && m_pos < m_end && !IsSpace(m_text[m_pos])) out[n++] = m_text[m_pos++];
        out[n] = '\0';
        return n > 0;
    }

    // "%d" (width 0: unlimited) or "%Nd": skips white space, then an optional sign
    // and digits, at most `width` characters in all. Sets `overflow` when the value
    // does not fit an int.
    bool Integer(int& value, int width, bool& overflow) {
        SkipSpace();
        const int limit = width > 0 ? m_pos + width : m_end;
        auto more = [&] { return m_pos < m_end && m_pos < limit; };
        bool negative = false;
        if (more() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) negative = m_text[m_pos++] == '-';
        long long magnitude = 0;
        int digits = 0;
        while (more() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            if (magnitude <= static_cast<long long>(INT_MAX) + 1) magnitude = magnitude * 10 + (m_text[m_pos] - '0');
            ++m_pos;
            ++digits;
        }
        if (digits == 0) return false;
        const long long signedValue = negative ? -magnitude : magnitude;
        if (signedValue > INT_MAX || signedValue < INT_MIN) {
            overflow = true;
            value = 0;
        } else {
            value = static_cast<int>(signedValue);
        }
        return true;
    }

    // The port number: skips white space, then 1 to `width` decimal digits
    // (no sign).
    bool Digits(int& value, int width) {
        SkipSpace();
        int n = 0;
        value = 0;
        while (n < width && m_pos < m_end && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            value = value * 10 + (m_text[m_pos++] - '0');
            ++n;
        }
        return n > 0;
    }

    // "%c": the very next character, white space included.
    bool Character(char& c) {
        if (m_pos >= m_end) return false;
        c = m_text[m_pos++];
        return true;
    }

    // One line end right after the last item: CR, LF or CR LF.
    void LineEnd() {
        if (Literal('\r')) {
            Literal('\n');
        } else {
            Literal('\n');
        }
    }

    int Position() const { return m_pos; }

    // A literal character of the format: must be the very next one.
    bool Literal(char c) {
        if (m_pos >= m_end || m_text[m_pos] != c) return false;
        ++m_pos;
        return true;
    }

private:
    static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    void SkipSpace() {
        while (m_pos < m_end && IsSpace(m_text[m_pos])) ++m_pos;
    }

    const char* m_text;
    int m_end;
    int m_pos = 0;
};

}  // namespace

LinkConfigResult ParseLinkConfig(const char* text, int length, LinkConfig& config) {
    config = LinkConfig{};
    if (!text) return LinkConfigResult::Incomplete;
    LineScanner in(text, length);
    bool overflow = false;
    int& items = config.itemsConverted;
    // Each step converts one item; a failed literal or item stops the scan.
    if (in.Word(config.prefix, 3))
        ++items;
    else
        return LinkConfigResult::Incomplete;
    if (in.Digits(config.portNumber, kPortNumberDigits))
        ++items;
    else
        return LinkConfigResult::Incomplete;
    if (in.Literal(':') && in.Integer(config.baudRate, 0, overflow))
        ++items;
    else
        return LinkConfigResult::Incomplete;
    if (in.Literal(',') && in.Integer(config.dataBits, 0, overflow))
        ++items;
    else
        return LinkConfigResult::Incomplete;
    if (in.Literal(',') && in.Character(config.parity))
        ++items;
    else
        return LinkConfigResult::Incomplete;
    if (in.Literal(',') && in.Integer(config.stopBits, 0, overflow))
        ++items;
    else
        return LinkConfigResult::Incomplete;
    in.LineEnd();
    config.lineLength = in.Position();

    char settings[kSettingsTextSize];
    const int needed =
        FormatSettingsText(settings, sizeof settings, config.baudRate, config.parity, config.dataBits, config.stopBits);
    // A zero parity byte cannot occur here: the line ends at a zero byte.
    if (overflow || needed < 0 || needed >= kSettingsTextSize) return LinkConfigResult::DoesNotFit;
    return LinkConfigResult::Complete;
}

int FormatSettingsText(char* buffer, std::size_t size, int baudRate, char parity, int dataBits, int stopBits) {
    return std::snprintf(buffer, size, kSettingsTextFormat, baudRate, parity, dataBits, stopBits);
}

}  // namespace linkproto
