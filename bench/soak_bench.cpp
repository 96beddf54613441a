// Soak of the bridge: Zavhost's real main window (zavhost_harness, its service
// started, COM1 a pseudo-terminal) carries random traffic both ways at once
// for the time given: sends of random sizes (small ones, sizes at and around
// the 1000-byte chunk and the 5119-byte text, whole multiples of 1000, large
// ones) with random pauses, from the client and from the device alike. Every
// byte is checked on arrival against the stream it belongs to.
//
// Reports the bytes moved each way, the bytes lost or out of order (must be
// 0) and the bridge's peak resident memory. Exit status 1 when a byte was
// lost or changed.
//
// Run: build/bench/soak_bench [seconds] [seed]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/pty_device.h"

namespace {

using namespace benchsupport;

// Byte `i` of a stream; `salt` tells the two directions apart.
char StreamByte(size_t i, unsigned salt) { return static_cast<char>((i * 131 + i / 257 + salt) & 0xFF); }

// One size of a send, drawn so that every interesting boundary comes up often.
size_t DrawSize(std::mt19937& random) {
    static const size_t kBoundaries[] = {999, 1000, 1001, 2000, 3000, 5000, 5119, 5120, 5121, 10000, 16384, 20000};
    switch (random() % 8) {
    case 0:
    case 1:
    case 2: return 1 + random() % 64;
    case 3: return 1 + random() % 4096;
    case 4:
    case 5: return kBoundaries[random() % std::size(kBoundaries)];
    case 6: return 1000 * (1 + random() % 50);
    default: return 1 + random() % 200000;
    }
}

// A pause after a send: mostly none, sometimes a short one, now and then a long one.
std::chrono::microseconds DrawPause(std::mt19937& random) {
    switch (random() % 10) {
    case 0: return std::chrono::microseconds(random() % 20000);
    case 1:
    case 2: return std::chrono::microseconds(random() % 1000);
    default: return std::chrono::microseconds(0);
    }
}

// Checks a stream as it arrives.
struct Checker {
    explicit Checker(unsigned salt) : salt(salt) {}
    void Take(const char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (bytes[i] != StreamByte(received + i, salt)) ++wrong;
        received += count;
    }
    unsigned salt;
    size_t received = 0;
    size_t wrong = 0;
};

// Writes everything to a descriptor that may be non-blocking; false on failure.
bool WriteAll(int fd, const char* data, size_t size, bool socket) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n =
            socket ? ::send(fd, data + done, size - done, MSG_NOSIGNAL) : ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return true;
}

// Sends random pieces of one stream until `stop`; returns the bytes sent.
size_t SendStream(int fd, bool socket, unsigned salt, unsigned seed, const std::atomic<bool>& stop) {
    std::mt19937 random(seed);
    std::vector<char> piece;
    size_t sent = 0;
    while (!stop) {
        piece.resize(DrawSize(random));
        for (size_t i = 0; i < piece.size(); ++i) piece[i] = StreamByte(sent + i, salt);
        if (!WriteAll(fd, piece.data(), piece.size(), socket)) break;
        sent += piece.size();
        std::this_thread::sleep_for(DrawPause(random));
    }
    return sent;
}

// Reads one stream until `done` says all has come or `deadline` passes.
void ReceiveStream(int fd, bool socket, Checker& checker, const std::atomic<bool>& sendersDone,
                   const std::atomic<size_t>& expected) {
    std::vector<char> buffer(1 << 16);
    auto quietSince = Clock::now();
    for (;;) {
        if (sendersDone && checker.received >= expected) return;
        // After the senders stopped, ten quiet seconds end the wait for the rest.
        if (sendersDone && Seconds(quietSince) > 10) return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n =
            socket ? ::recv(fd, buffer.data(), buffer.size(), 0) : ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            checker.Take(buffer.data(), static_cast<size_t>(n));
            quietSince = Clock::now();
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 20261216u;
    std::printf("# soak: %s %.0f %u\n", argv[0], seconds, seed);
    std::printf("# Zavhost's real window (%s PORT, service started, COM1 = a pseudo-terminal);\n", ZAVHOST_HARNESS);
    std::printf("# random sends and pauses both ways at once for %.0f s, every byte checked\n", seconds);
    std::fflush(stdout);
    try {
        const auto host = StartHost();
        testsupport::PtyDevice& device = host->device;
        const int client = Connect(host->port);
        OpenHostPort(*host, client);
        // The watcher empties the port as it starts: one byte through shows it runs.
        if (::send(client, "!", 1, MSG_NOSIGNAL) != 1 || device.Read(1, 10000) != "!")
            throw std::runtime_error("no byte reached the device");

        constexpr unsigned kUpSalt = 0, kDownSalt = 77;
        std::atomic<bool> stop{false}, sendersDone{false};
        std::atomic<size_t> upSent{0}, downSent{0};
        Checker up(kUpSalt), down(kDownSalt);
        std::thread upSender([&] { upSent = SendStream(client, true, kUpSalt, seed, stop); });
        std::thread downSender([&] { downSent = SendStream(device.Master(), false, kDownSalt, seed + 1, stop); });
        std::thread upReceiver([&] { ReceiveStream(device.Master(), false, up, sendersDone, upSent); });
        std::thread downReceiver([&] { ReceiveStream(client, true, down, sendersDone, downSent); });

        const auto start = Clock::now();
        while (Seconds(start) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
        upSender.join();
        downSender.join();
        sendersDone = true;
        upReceiver.join();
        downReceiver.join();
        const double elapsed = Seconds(start);
        const long peakKb = PeakResidentKb(host->process->Pid());

        const size_t upLost = upSent - std::min(upSent.load(), up.received) + up.wrong;
        const size_t downLost = downSent - std::min(downSent.load(), down.received) + down.wrong;
        std::printf("client->device: %zu bytes sent, %zu received, %zu lost or out of order (%.2f MB/s)\n",
                    upSent.load(), up.received, upLost, static_cast<double>(up.received) / elapsed / 1e6);
        std::printf("device->client: %zu bytes sent, %zu received, %zu lost or out of order (%.2f MB/s)\n",
                    downSent.load(), down.received, downLost, static_cast<double>(down.received) / elapsed / 1e6);
        std::printf("Zavhost peak resident memory: %.1f MB\n", static_cast<double>(peakKb) / 1024.0);
        ::close(client);
        const bool clean = upLost == 0 && downLost == 0 && up.received == upSent && down.received == downSent;
        std::printf("%s\n", clean ? "every byte arrived, in order" : "BYTES LOST OR CHANGED");
        return clean ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak_bench: %s\n", e.what());
        return 1;
    }
}
