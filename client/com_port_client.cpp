/*
 * Checks the user's line settings, turns them into framed RFC 2217 commands and runs the client's
 * side of the negotiation. The text is parsed first, and the settings it yields are given to the
 * client object. Start supplies the opening offer; received bytes then go through Feed, whose
 * `send` output the caller must pass on, since the settings appear there only once.
 */
#include "client/com_port_client.h"

#include <cctype>
#include <cstdio>

#include "link/com_port_option.h"
#include "link/link_config.h"

namespace client {
namespace {

namespace comport = linkproto::comport;

// The RFC 2217 parity value of a parity letter; 0 for none known.
unsigned char ParityValue(char letter) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'N': return comport::kParityNone;
    case 'O': return comport::kParityOdd;
    case 'E': return comport::kParityEven;
    case 'M': return comport::kParityMark;
    case 'S': return comport::kParitySpace;
    // 0 is free to mean failure: RFC 2217 numbers the parities from 1 and uses 0 to ask for the
    // current one.
    default: return 0;
    }
}

// `format` must hold exactly one %lld; a result over 159 bytes is cut.
std::string Sentence(const char* format, long long value) {
    char text[160];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// The first bad field decides the message. `settings` is written only after every check has
// passed, so a failure leaves it as it was.
bool ComPortSettingsFromLine(const std::string& line, ComPortSettings& settings, std::string& error) {
    linkproto::LinkConfig config;
    if (linkproto::ParseLinkConfig(line.c_str(), static_cast<int>(line.size()), config) !=
        linkproto::LinkConfigResult::Complete) {
        error = "RFC 2217 连接要用“服务器串口”一栏的线路设置，应写成 COM1:115200,8,N,1 这样，没有连接";
        return false;
    }
    if (config.baudRate <= 0) {
        error = Sentence("波特率 %lld 不对，没有连接", config.baudRate);
        return false;
    }
    if (config.dataBits < 5 || config.dataBits > 8) {
        error = Sentence("数据位 %lld 不对，应是 5 到 8，没有连接", config.dataBits);
        return false;
    }
    const unsigned char parity = ParityValue(config.parity);
    if (parity == 0) {
        error = "校验位不对，应是 N、O、E、M 或 S，没有连接";
        return false;
    }
    if (config.stopBits != 1 && config.stopBits != 2) {
        error = Sentence("停止位 %lld 不对，应是 1 或 2，没有连接", config.stopBits);
        return false;
    }
    settings.baudRate = static_cast<std::uint32_t>(config.baudRate);
    settings.dataSize = static_cast<unsigned char>(config.dataBits);
    settings.parity = parity;
    settings.stopSize = config.stopBits == 1 ? comport::kStopBitsOne : comport::kStopBitsTwo;
    return true;
}

std::string FrameComPortSettings(const ComPortSettings& settings) {
    using linkproto::CTelnetCodec;
    std::string frames;
    CTelnetCodec::FrameComPort(comport::kSetBaudRate, comport::BaudValue(settings.baudRate), frames);
    // The value is the number itself, not its digit: 8 data bits go as the byte 0x08, not as '8'.
    CTelnetCodec::FrameComPort(comport::kSetDataSize, std::string(1, static_cast<char>(settings.dataSize)), frames);
    CTelnetCodec::FrameComPort(comport::kSetParity, std::string(1, static_cast<char>(settings.parity)), frames);
    CTelnetCodec::FrameComPort(comport::kSetStopSize, std::string(1, static_cast<char>(settings.stopSize)), frames);
    return frames;
}

CComPortClient::CComPortClient(const ComPortSettings& settings) : m_settings(settings) {}

std::string CComPortClient::Start() { return m_codec.Offer(); }

void CComPortClient::Feed(const char* bytes, std::size_t length, Input& in) {
    in = Input{};
    m_input.Clear();
    m_codec.Feed(bytes, length, m_input);
    // `in` was just emptied, so the swaps hand the bytes over without a copy and leave m_input's
    // strings empty.
    in.data.swap(m_input.data);
    in.send.swap(m_input.reply);
    // m_agreed keeps a repeated agreement from sending the settings again. They are appended, so
    // the negotiation answers go out ahead of them.
    if (!m_agreed && m_input.comPortAgreed) {
        m_agreed = true;
        in.agreedNow = true;
        in.send += FrameComPortSettings(m_settings);
    }
}

}  // namespace client
