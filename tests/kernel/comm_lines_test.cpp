// Modem lines, break, output flow and settings changed on an open port, on a
// real pseudo-terminal: a device without modem lines.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "line_speed.h"
#include "port_fixture.h"

namespace {

using kernel_test::Overlapped;
using kernel_test::PortTest;
using kernel_test::TerminalOutputSpeed;
using testsupport::WaitUntil;

// The order matters: SETBREAK comes before CLRBREAK and SETXOFF before SETXON, so a full walk
// through the list leaves the line out of break and its output flowing.
constexpr DWORD kEveryFunction[] = {SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK, CLRBREAK, SETXOFF, SETXON};

class CommLinesTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        OpenRawPort();
    }

    // Writes `text` through the port and waits until the write has ended.
    bool WritePort(const std::string& text) {
        Overlapped ov;
        DWORD written = 0;
        // A FALSE return with ERROR_IO_PENDING means the write is under way, not failed. The
        // waiting GetOverlappedResult then keeps `ov` and `text` alive until it has ended and
        // fills in `written`.
        if (!WriteFile(port, text.data(), static_cast<DWORD>(text.size()), &written, &ov.record)) {
            if (GetLastError() != ERROR_IO_PENDING) return false;
            if (!GetOverlappedResult(port, &ov.record, &written, TRUE)) return false;
        }
        return written == text.size();
    }

    // A failed call is recorded without ending the test, and the caller then gets the zeroed DCB.
    DCB State() {
        DCB dcb{};
        EXPECT_TRUE(GetCommState(port, &dcb)) << GetLastError();
        return dcb;
    }
};

TEST_F(CommLinesTest, EveryFunctionSucceedsWithoutModemLinesAndTheLineStillCarriesBytes) {
    for (const DWORD function : kEveryFunction) {
        EXPECT_TRUE(EscapeCommFunction(port, function)) << "function " << function << ": " << GetLastError();
    }
    // This write can only get out because the walk ended with SETXON; under a lasting SETXOFF it
    // would stay pending and WritePort would not return.
    ASSERT_TRUE(WritePort("after the lines"));
    EXPECT_EQ(line.Read(15), "after the lines");
}

TEST_F(CommLinesTest, UnknownFunctionsAndMissingArgumentsAreRefused) {
    // In the Windows numbering the eight valid functions are 1 to 6, 8 and 9, so 0 and 10 lie just
    // outside the range and 7 in its gap.
    for (const DWORD function : {0u, 7u, 10u, 0xFFFFFFFFu}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(EscapeCommFunction(port, function)) << function;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << function;
    }
    EXPECT_FALSE(GetCommModemStatus(port, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // An event is a valid handle of the wrong kind, so the refusals below must come from checking
    // what the handle refers to.
    HANDLE notAPort = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD status = 0;
    EXPECT_FALSE(EscapeCommFunction(notAPort, SETDTR));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetCommModemStatus(notAPort, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(notAPort);
}

TEST_F(CommLinesTest, ModemStatusWithoutModemLinesIsThatOfALoopedBackNullModem) {
    // Starting from all ones shows that the call stores the whole value: the comparison also
    // requires MS_RING_ON and every unused bit to be clear.
    DWORD status = 0xFFFFFFFFu;
    ASSERT_TRUE(GetCommModemStatus(port, &status)) << GetLastError();
    EXPECT_EQ(status, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
}

TEST_F(CommLinesTest, XoffHoldsOutputUntilXon) {
    ASSERT_TRUE(EscapeCommFunction(port, SETXOFF));
    const std::string text = "held by xoff";
    Overlapped ov;
    DWORD written = 0;
    // The device takes nothing while its output is suspended: the write stays pending.
    ASSERT_FALSE(WriteFile(port, text.data(), static_cast<DWORD>(text.size()), &written, &ov.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    // With FALSE as its last argument the call only looks and does not block, so
    // ERROR_IO_INCOMPLETE shows the write still held.
    EXPECT_FALSE(GetOverlappedResult(port, &ov.record, &written, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

    ASSERT_TRUE(EscapeCommFunction(port, SETXON));
    ASSERT_TRUE(GetOverlappedResult(port, &ov.record, &written, TRUE)) << GetLastError();
    EXPECT_EQ(written, text.size());
    EXPECT_EQ(line.Read(text.size()), text);
}

// Each case lists the functions to call and the DTR and RTS modes they must leave. In the fourth,
// CLRDTR, CLRRTS, SETDTR ends with DTR enabled and RTS still disabled; in the last, the break
// calls between CLRRTS and SETRTS must disturb neither line.
TEST_F(CommLinesTest, LinesSetByFunctionAreRememberedAcrossASettingsChange) {
    const struct {
        std::vector<DWORD> functions;
        DWORD dtr;
        DWORD rts;
    } cases[] = {
        {{CLRDTR}, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
        {{CLRRTS}, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
        {{CLRDTR, CLRRTS}, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE},
        {{CLRDTR, CLRRTS, SETDTR}, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
        {{CLRRTS, SETBREAK, CLRBREAK, SETRTS}, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
    };
    DWORD baud = 9600;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.functions));
        // All cases share one open port, so both lines are raised first; otherwise the DTR dropped
        // by the first case would still be down in the second.
        ASSERT_TRUE(EscapeCommFunction(port, SETDTR));
        ASSERT_TRUE(EscapeCommFunction(port, SETRTS));
        for (const DWORD function : c.functions) {
            ASSERT_TRUE(EscapeCommFunction(port, function));
        }
        DCB dcb = State();
        EXPECT_EQ(dcb.fDtrControl, c.dtr);
        EXPECT_EQ(dcb.fRtsControl, c.rts);

        // The rate alternates, 250000 for the first case and 9600 for the next, so every
        // SetCommState here is a real change of settings.
        baud = baud == 9600 ? 250000 : 9600;
        dcb.BaudRate = baud;
        ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
        const DCB after = State();
        EXPECT_EQ(after.BaudRate, baud);
        EXPECT_EQ(after.fDtrControl, c.dtr);
        EXPECT_EQ(after.fRtsControl, c.rts);
    }
}

TEST_F(CommLinesTest, UnderHardwareFlowControlRtsKeepsItsHandshakeMode) {
    DCB dcb = State();
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutxCtsFlow = 1;
    ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
    // Dropping, raising and dropping again shows that neither direction replaces the handshake
    // mode with plain enable or disable.
    for (const DWORD function : {CLRRTS, SETRTS, CLRRTS}) {
        ASSERT_TRUE(EscapeCommFunction(port, function));
        EXPECT_EQ(State().fRtsControl, RTS_CONTROL_HANDSHAKE);
    }
}

TEST_F(CommLinesTest, AGoneDeviceFailsEveryLineCall) {
    line.CloseMaster();
    for (const DWORD function : kEveryFunction) {
        // The previous round left the very error expected here, so it is cleared to make each call
        // set it anew.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(EscapeCommFunction(port, function)) << function;
        EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED) << function;
    }
    DWORD status = 0;
    EXPECT_FALSE(GetCommModemStatus(port, &status));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

// Settings changed on an open port while bytes stream both ways.

// The stream's byte at `index`: every value occurs, and a lost, doubled or
// moved byte puts the bytes after it out of step with their indexes.
unsigned char StreamByte(std::uint64_t index) {
    // The product wraps modulo 2^64 and its top byte is taken: indexes 0, 1, 2 and 3 give 0x00,
    // 0x9E, 0x3C and 0xDA. A plain counter would repeat every 256 bytes and hide the loss of a
    // 256-byte block; here such a loss moves each later byte by 0x37 or 0x38.
    return static_cast<unsigned char>((index * 0x9E3779B97F4A7C15ull) >> 56);
}

// Sizes of the writes, at and around the chunk and buffer boundaries.
constexpr std::size_t kChunkSizes[] = {1, 255, 256, 257, 1023, 1024, 1025, 4095, 4096, 4097, 65535, 65536, 65537};

// One direction of the stream: what was sent, what came, and whether it matched.
struct StreamCount {
    std::atomic<std::uint64_t> sent{0};
    std::atomic<bool> sendingDone{false};
    std::atomic<std::uint64_t> received{0};
    // UINT64_MAX stands for no mismatch so far.
    std::atomic<std::uint64_t> firstMismatch{UINT64_MAX};

    // Only the one reading thread of a direction may call this, since `received` is loaded and
    // stored in separate steps. With 1000 bytes received, a call with 24 compares them with
    // indexes 1000 to 1023 and leaves the count at 1024. Only the first mismatch is kept, as one
    // lost byte puts all that follow out of step.
    void Check(const unsigned char* bytes, std::size_t count) {
        const std::uint64_t start = received.load();
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes[i] != StreamByte(start + i) && firstMismatch.load() == UINT64_MAX) {
                firstMismatch = start + i;
            }
        }
        received = start + count;
    }
    // The flag is read first: the writer raises it after its last addition to `sent`, so from then
    // on the total is final. Before that, `received` may run ahead of `sent`, which grows only
    // once a write has returned.
    bool Complete() const { return sendingDone.load() && received.load() >= sent.load(); }
};

// Whether a reader of `stream` reads on: until all that was sent has come, or
// nothing more came for a while after the sending ended (bytes were lost).
class ReadingPolicy {
public:
    explicit ReadingPolicy(const StreamCount& stream) : m_stream(stream) {}
    bool ReadOn() {
        const auto now = std::chrono::steady_clock::now();
        // While sending goes on the deadline is renewed at every call, so a stall during a
        // settings change does not end the reader. The 15 seconds count from the last progress
        // seen: if sending ends at 10 s and the last byte comes at 12 s, an incomplete stream is
        // given up at about 27 s.
        if (m_stream.received.load() != m_lastCount || !m_stream.sendingDone.load()) {
            m_lastCount = m_stream.received.load();
            m_lastProgress = now;
        }
        return !m_stream.Complete() && now < m_lastProgress + std::chrono::seconds(15);
    }

private:
    const StreamCount& m_stream;
    std::uint64_t m_lastCount = 0;
    std::chrono::steady_clock::time_point m_lastProgress = std::chrono::steady_clock::now();
};

class SettingsWhileStreamingTest : public CommLinesTest {
protected:
    void SetUp() override {
        CommLinesTest::SetUp();
        // Reads return with what has come, waiting at most 200 ms for a first byte.
        COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 200, 0, 0};
        // Without such a limit, a read asking for more than the stream's remaining bytes could
        // block after the writer has stopped, and ReadOn would never be asked again.
        ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    }

    void TearDown() override {
        // A failed ASSERT leaves the test body early with the threads still running. They use the
        // port and the line, and destroying a joinable std::thread ends the process, so they are
        // joined before the base class tears down.
        StopStreams();
        CommLinesTest::TearDown();
    }

    void StartStreams() {
        m_threads.emplace_back([this] { WriteMaster(); });
        m_threads.emplace_back([this] { ReadMaster(); });
        m_threads.emplace_back([this] { WritePortStream(); });
        m_threads.emplace_back([this] { ReadPortStream(); });
    }

    void StopStreams() {
        // Only the writers look at this flag. The readers go on until their ReadingPolicy ends
        // them, which also drains a write still blocked when the flag is set. Clearing the vector
        // afterwards makes a second call harmless.
        m_stop = true;
        for (std::thread& thread : m_threads) thread.join();
        m_threads.clear();
    }

    // Device to port: the master side writes the stream.
    void WriteMaster() {
        std::vector<unsigned char> chunk;
        for (std::size_t n = 0; !m_stop; ++n) {
            Fill(chunk, m_deviceToPort.sent.load(), kChunkSizes[n % std::size(kChunkSizes)]);
            if (!line.Write(chunk)) break;
            m_deviceToPort.sent += chunk.size();
        }
        // Reached after a failed write too; if it stayed unset, the reader's deadline would be
        // renewed for ever and the join would hang.
        m_deviceToPort.sendingDone = true;
    }

    // Port to device: overlapped writes through the port.
    void WritePortStream() {
        std::vector<unsigned char> chunk;
        Overlapped ov;
        for (std::size_t n = 0; !m_stop; ++n) {
            Fill(chunk, m_portToDevice.sent.load(), kChunkSizes[(n + 5) % std::size(kChunkSizes)]);
            DWORD written = 0;
            // Neither `chunk` nor `ov` may be reused while the write pends, so the loop waits for
            // its end before the next Fill.
            if (!WriteFile(port, chunk.data(), static_cast<DWORD>(chunk.size()), &written, &ov.record) &&
                (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(port, &ov.record, &written, TRUE))) {
                break;
            }
            // Counting what was really written makes the next chunk continue at the right index
            // even after a short write.
            m_portToDevice.sent += written;
        }
        m_portToDevice.sendingDone = true;
    }

    // Device to port: overlapped reads of varied sizes on the port.
    void ReadPortStream() {
        // As large as the largest entry of kChunkSizes, so no `wanted` can overrun it.
        std::vector<unsigned char> buffer(65537);
        Overlapped ov;
        ReadingPolicy policy(m_deviceToPort);
        for (std::size_t n = 0; policy.ReadOn(); ++n) {
            // The offset keeps read sizes apart from write sizes: the first write is 1 byte while
            // the first read asks for 257.
            const DWORD wanted = static_cast<DWORD>(kChunkSizes[(n + 3) % std::size(kChunkSizes)]);
            DWORD got = 0;
            if (!ReadFile(port, buffer.data(), wanted, &got, &ov.record) &&
                (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(port, &ov.record, &got, TRUE))) {
                break;
            }
            // A timed-out read gives 0 bytes, which leaves the count as it was and lets ReadOn
            // judge the silence.
            m_deviceToPort.Check(buffer.data(), got);
        }
    }

    // Port to device: the master side reads what the port wrote.
    void ReadMaster() {
        ReadingPolicy policy(m_portToDevice);
        while (policy.ReadOn()) {
            const std::string bytes = line.ReadFor(20);
            m_portToDevice.Check(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        }
    }

    static void Fill(std::vector<unsigned char>& chunk, std::uint64_t from, std::size_t size) {
        chunk.resize(size);
        for (std::size_t i = 0; i < size; ++i) chunk[i] = StreamByte(from + i);
    }

    // Waits until both directions have carried `bytes` more.
    bool BothDirectionsMove(std::uint64_t bytes) {
        // Both targets are taken from the counts at the time of the call, so earlier traffic does
        // not satisfy them.
        const std::uint64_t in = m_deviceToPort.received.load() + bytes;
        const std::uint64_t out = m_portToDevice.received.load() + bytes;
        return WaitUntil([&] { return m_deviceToPort.received.load() >= in && m_portToDevice.received.load() >= out; },
                         std::chrono::seconds(60));
    }

    StreamCount m_deviceToPort;
    StreamCount m_portToDevice;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

TEST_F(SettingsWhileStreamingTest, RatesChangeInPlaceWithoutLosingOrReorderingAByte) {
    // Neighbouring rates differ, also from the last back to the first, so each of the 40 calls
    // changes the rate. At least 8192 bytes pass each way after every one.
    constexpr DWORD kRates[] = {9600, 921600, 250000, 3000000, 115200};
    constexpr int kRounds = 8;
    StartStreams();
    for (int round = 0; round < kRounds; ++round) {
        for (const DWORD rate : kRates) {
            SCOPED_TRACE(rate);
            DCB dcb = State();
            dcb.BaudRate = rate;
            ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
            // The master reports the slave's settings: what the device really has.
            EXPECT_EQ(TerminalOutputSpeed(line.Master()), rate);
            EXPECT_EQ(State().BaudRate, rate);
            ASSERT_TRUE(BothDirectionsMove(8192)) << "the stream stalled after a change of rate";
        }
    }
    // The totals are compared only after the joins, when no thread can still move them.
    StopStreams();

    for (const StreamCount* stream : {&m_deviceToPort, &m_portToDevice}) {
        // Guards against an empty stream passing the checks below. Equal totals then rule out
        // bytes missing at the end, which the mismatch index alone would not show.
        EXPECT_GT(stream->sent.load(), 0u);
        EXPECT_EQ(stream->received.load(), stream->sent.load());
        EXPECT_EQ(stream->firstMismatch.load(), UINT64_MAX) << "first byte out of step";
    }
}

}  // namespace
