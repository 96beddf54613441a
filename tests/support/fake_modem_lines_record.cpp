// Only the kernel's own terminal definitions here (no <termios.h>).
#include "fake_modem_lines_record.h"

#include <asm/termios.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fakemodem {
namespace {

constexpr int kOutputLineBits = TIOCM_DTR | TIOCM_RTS;
constexpr int kInputLineBits = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;
// Ring stays down by default, as on a connected line where nobody is calling.
constexpr int kDefaultInputLines = TIOCM_CTS | TIOCM_DSR | TIOCM_CD;

// Changed by a whole store, fetch_or or fetch_and, so two threads that change different lines with
// TIOCMBIS and TIOCMBIC cannot lose each other's bit.
std::atomic<int> g_outputLines{kOutputLineBits};

// A line of text built in place, without allocation.
class LineText {
public:
    // Text that does not fit is cut at 159 characters; the last byte of the zeroed array is left
    // alone, so Data() stays terminated.
    void Append(const char* text) {
        while (*text != '\0' && m_size < sizeof m_text - 1) m_text[m_size++] = *text++;
    }
    void Append(unsigned long long number) {
        char digits[24];
        std::size_t count = 0;
        // The body runs once even for 0, which gives "0". Digits come out lowest first (907 is
        // stored as 7, 0, 9) and are copied backwards below.
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0 && m_size < sizeof m_text - 1) m_text[m_size++] = digits[--count];
    }
    void AppendSigned(long number) {
        if (number < 0) {
            Append("-");
            // Negating the lowest long would overflow, so one is added before the negation and
            // again after it, in unsigned: -5 gives 4, then 5.
            Append(static_cast<unsigned long long>(-(number + 1)) + 1);
        } else {
            Append(static_cast<unsigned long long>(number));
        }
    }
    const char* Data() const { return m_text; }
    std::size_t Size() const { return m_size; }

private:
    char m_text[160] = {};
    std::size_t m_size = 0;
};

unsigned long long MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000ull +
           static_cast<unsigned long long>(now.tv_nsec) / 1000;
}

void WriteRecord(const char* what, const LineText& value) {
    // Read for each record, so a test can turn the log on, off or to another file while the
    // process runs.
    const char* path = std::getenv("ZAVLINK_FAKE_MODEM_LOG");
    if (path == nullptr || *path == '\0') return;
    const int saved = errno;  // the wrapped call's errno stays the caller's
    LineText line;
    line.Append(MonotonicMicroseconds());
    line.Append(" ");
    line.Append(what);
    line.Append(" ");
    line.Append(value.Data());
    line.Append("\n");
    // O_APPEND with a single write keeps lines of concurrent threads whole. When the file cannot
    // be opened the record is dropped and the wrapped call goes on as usual.
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t ignored = write(fd, line.Data(), line.Size());
        close(fd);
    }
    errno = saved;
}

char ParityLetter(unsigned cflag) {
    if ((cflag & PARENB) == 0) return 'N';
    // CMSPAR changes the meaning of PARODD: with it, set is mark and clear is space.
    if ((cflag & CMSPAR) != 0) return (cflag & PARODD) != 0 ? 'M' : 'S';
    return (cflag & PARODD) != 0 ? 'O' : 'E';
}

unsigned DataBits(unsigned cflag) {
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

// Records each output line in `named` with its value in `lines`.
int RecordOutputLines(int named, int lines) {
    if ((named & TIOCM_DTR) != 0) Record("DTR", (lines & TIOCM_DTR) != 0 ? 1 : 0);
    if ((named & TIOCM_RTS) != 0) Record("RTS", (lines & TIOCM_RTS) != 0 ? 1 : 0);
    return lines;
}

struct SpeedCode {
    unsigned code;
    unsigned rate;
};

constexpr SpeedCode kSpeedCodes[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},         {B150, 150},
    {B200, 200},         {B300, 300},         {B600, 600},         {B1200, 1200},       {B1800, 1800},
    {B2400, 2400},       {B4800, 4800},       {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},     {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
    {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
};

}  // namespace

void Record(const char* what, long value) {
    LineText text;
    text.AppendSigned(value);
    WriteRecord(what, text);
}

void Record(const char* what, const char* value) {
    LineText text;
    text.Append(value);
    WriteRecord(what, text);
}

// CS7 | PARENB at 9600 gives "9600 7 E 1 flow=none".
void RecordLine(unsigned cflag, unsigned rate) {
    LineText text;
    text.Append(static_cast<unsigned long long>(rate));
    text.Append(" ");
    text.Append(static_cast<unsigned long long>(DataBits(cflag)));
    const char parity[] = {' ', ParityLetter(cflag), ' ', '\0'};
    text.Append(parity);
    text.Append((cflag & CSTOPB) != 0 ? "2" : "1");
    text.Append((cflag & CRTSCTS) != 0 ? " flow=rtscts" : " flow=none");
    WriteRecord("LINE", text);
}

unsigned RateOfSpeedCode(unsigned code) {
    for (const SpeedCode& speed : kSpeedCodes) {
        if (speed.code == code) return speed.rate;
    }
    return 0;
}

int OutputLines() { return g_outputLines.load(); }

// TIOCMSET names both lines, so both are recorded even if neither changes; input line bits are
// masked off.
int SetOutputLines(int bits) {
    const int lines = bits & kOutputLineBits;
    g_outputLines = lines;
    return RecordOutputLines(kOutputLineBits, lines);
}

int RaiseOutputLines(int bits) {
    const int named = bits & kOutputLineBits;
    // fetch_or returns the set from before the call, so the named bits are added again to get the
    // new one: RTS up and DTR raised gives RTS | DTR.
    return RecordOutputLines(named, g_outputLines.fetch_or(named) | named);
}

int DropOutputLines(int bits) {
    const int named = bits & kOutputLineBits;
    // As above, fetch_and returns the old set and the mask is applied again for the new one.
    return RecordOutputLines(named, g_outputLines.fetch_and(~named) & ~named);
}

int InputLines() {
    const char* path = std::getenv("ZAVLINK_FAKE_MODEM_INPUT");
    if (path == nullptr || *path == '\0') return kDefaultInputLines;
    const int saved = errno;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        errno = saved;
        return kDefaultInputLines;
    }
    char text[32] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    errno = saved;
    int lines = 0;
    // Stops at the first character that is no digit, such as a newline after the number.
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
        lines = lines * 10 + (text[i] - '0');
        // Cutting at each digit also bounds the sum: at most 65535 * 10 + 9, far from overflowing
        // an int.
        lines &= 0xFFFF;  // a runaway number still gives some set of lines
    }
    // An empty file or a failed read gives the default lines, while a file that does not start
    // with a digit gives none.
    return got > 0 ? (lines & kInputLineBits) : kDefaultInputLines;
}

}  // namespace fakemodem
