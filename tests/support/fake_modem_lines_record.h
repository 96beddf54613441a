// The shared part of the fake modem lines library (fake_modem_lines.cpp): the
// log of what the program asked for, the output lines it keeps for a device
// that has none, and the input lines a test sets through a file.
//
// Everything here is safe to call from any thread and allocates nothing: each
// record is one write(2) of one line to the log, opened for appending.
#pragma once

namespace fakemodem {

// Appends "<microseconds on CLOCK_MONOTONIC> <what> <value>" to the file named
// by ZAVLINK_FAKE_MODEM_LOG; nothing when it is unset.
void Record(const char* what, long value);
void Record(const char* what, const char* value);

// Records "LINE <rate> <data bits> <parity N/O/E/M/S> <stop 1/2> flow=<none|rtscts>"
// for the control flags `cflag` and the rate `rate` in bits per second.
void RecordLine(unsigned cflag, unsigned rate);

// The rate of a standard speed code (B9600 ...); 0 for any other.
unsigned RateOfSpeedCode(unsigned code);

// The output lines (TIOCM_DTR, TIOCM_RTS) kept for devices without modem
// lines, one set for the process; both on at the start, as a port raises them
// when it opens.
int OutputLines();
// Changes them as TIOCMSET (`set`), TIOCMBIS or TIOCMBIC would, records each
// line the call named with its new value, and returns the new set.
int SetOutputLines(int bits);
int RaiseOutputLines(int bits);
int DropOutputLines(int bits);

// The input lines (TIOCM_CTS, TIOCM_DSR, TIOCM_RNG, TIOCM_CD): the decimal
// number in the file named by ZAVLINK_FAKE_MODEM_INPUT, read on each call;
// CTS, DSR and CD when the variable or the file is missing.
int InputLines();

// The output speed the device holds now, through termios2; 0 if unknown.
unsigned CurrentOutputRate(int fd);

}  // namespace fakemodem
