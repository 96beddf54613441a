// RFC 2217's COM-PORT-OPTION: the command codes carried in its subnegotiations
// and the values they take, with the baud rate's four-byte form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace linkproto::comport {

// Command codes as the client sends them; the server answers with the same
// code plus kServerOffset.
inline constexpr unsigned char kSignature = 0;
inline constexpr unsigned char kSetBaudRate = 1;
inline constexpr unsigned char kSetDataSize = 2;
inline constexpr unsigned char kSetParity = 3;
inline constexpr unsigned char kSetStopSize = 4;
inline constexpr unsigned char kSetControl = 5;
inline constexpr unsigned char kNotifyLineState = 6;
inline constexpr unsigned char kNotifyModemState = 7;
inline constexpr unsigned char kFlowControlSuspend = 8;
inline constexpr unsigned char kFlowControlResume = 9;
inline constexpr unsigned char kSetLineStateMask = 10;
inline constexpr unsigned char kSetModemStateMask = 11;
inline constexpr unsigned char kPurgeData = 12;
inline constexpr unsigned char kServerOffset = 100;

// The server's code for a client's command.
constexpr unsigned char ServerCode(unsigned char clientCode) {
    return static_cast<unsigned char>(clientCode + kServerOffset);
}

// SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE: 0 asks for the current value.
inline constexpr unsigned char kRequestValue = 0;

// SET-PARITY values.
inline constexpr unsigned char kParityNone = 1;
inline constexpr unsigned char kParityOdd = 2;
inline constexpr unsigned char kParityEven = 3;
inline constexpr unsigned char kParityMark = 4;
inline constexpr unsigned char kParitySpace = 5;

// SET-STOPSIZE values (3 is one and a half stop bits).
inline constexpr unsigned char kStopBitsOne = 1;
inline constexpr unsigned char kStopBitsTwo = 2;
inline constexpr unsigned char kStopBitsOneAndHalf = 3;

// SET-CONTROL values: outbound (or both ways) flow control, break, DTR, RTS,
// then inbound flow control and the other flow controls.
inline constexpr unsigned char kControlRequestFlow = 0;
inline constexpr unsigned char kControlFlowNone = 1;
inline constexpr unsigned char kControlFlowXonXoff = 2;
inline constexpr unsigned char kControlFlowHardware = 3;  // RTS/CTS
inline constexpr unsigned char kControlRequestBreak = 4;
inline constexpr unsigned char kControlBreakOn = 5;
inline constexpr unsigned char kControlBreakOff = 6;
inline constexpr unsigned char kControlRequestDtr = 7;
inline constexpr unsigned char kControlDtrOn = 8;
inline constexpr unsigned char kControlDtrOff = 9;
inline constexpr unsigned char kControlRequestRts = 10;
inline constexpr unsigned char kControlRtsOn = 11;
inline constexpr unsigned char kControlRtsOff = 12;
inline constexpr unsigned char kControlRequestInboundFlow = 13;
inline constexpr unsigned char kControlInboundFlowNone = 14;
inline constexpr unsigned char kControlInboundFlowXonXoff = 15;
inline constexpr unsigned char kControlInboundFlowHardware = 16;
inline constexpr unsigned char kControlFlowDcd = 17;
inline constexpr unsigned char kControlInboundFlowDtr = 18;
inline constexpr unsigned char kControlFlowDsr = 19;

// NOTIFY-LINESTATE bits (and SET-LINESTATE-MASK).
inline constexpr unsigned char kLineTimeoutError = 0x80;
inline constexpr unsigned char kLineShiftRegisterEmpty = 0x40;
inline constexpr unsigned char kLineHoldingRegisterEmpty = 0x20;
inline constexpr unsigned char kLineBreakDetect = 0x10;
inline constexpr unsigned char kLineFramingError = 0x08;
inline constexpr unsigned char kLineParityError = 0x04;
inline constexpr unsigned char kLineOverrunError = 0x02;
inline constexpr unsigned char kLineDataReady = 0x01;

// NOTIFY-MODEMSTATE bits (and SET-MODEMSTATE-MASK): the lines' levels, then
// which of them changed since the last notification.
inline constexpr unsigned char kModemCd = 0x80;
inline constexpr unsigned char kModemRi = 0x40;
inline constexpr unsigned char kModemDsr = 0x20;
inline constexpr unsigned char kModemCts = 0x10;
inline constexpr unsigned char kModemDeltaCd = 0x08;
inline constexpr unsigned char kModemRiTrailingEdge = 0x04;
inline constexpr unsigned char kModemDeltaDsr = 0x02;
inline constexpr unsigned char kModemDeltaCts = 0x01;

// PURGE-DATA values.
inline constexpr unsigned char kPurgeReceive = 1;
inline constexpr unsigned char kPurgeTransmit = 2;
inline constexpr unsigned char kPurgeBoth = 3;

// SET-BAUDRATE's value: four bytes, most significant first. 0 when `value`
// is not four bytes long (as well as for a request of the current rate).
inline std::uint32_t BaudFromValue(std::string_view value) {
    if (value.size() != 4) return 0;
    std::uint32_t baud = 0;
    for (const char byte : value) baud = (baud << 8) | static_cast<unsigned char>(byte);
    return baud;
}

inline std::string BaudValue(std::uint32_t baud) {
    std::string value(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) value[i] = static_cast<char>((baud >> (8 * (3 - i))) & 0xFF);
    return value;
}

}  // namespace linkproto::comport
