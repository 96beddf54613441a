// The fake modem lines library's tcsetattr: the C library sets a terminal's
// attributes without going through ioctl, so the settings are logged here.
// See fake_modem_lines.cpp.
#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "fake_modem_lines_record.h"

namespace {

using SetAttributesFunction = int (*)(int, int, const termios*);

std::atomic<SetAttributesFunction> g_realSetAttributes{nullptr};

// The speed code of a rate set through termios2 (any rate): the device keeps
// the rate it has.
constexpr speed_t kOtherSpeed = 0010000;

SetAttributesFunction RealSetAttributes() {
    SetAttributesFunction function = g_realSetAttributes.load(std::memory_order_acquire);
    if (function == nullptr) {
        function = reinterpret_cast<SetAttributesFunction>(dlsym(RTLD_NEXT, "tcsetattr"));
        g_realSetAttributes.store(function, std::memory_order_release);
    }
    return function;
}

__attribute__((constructor)) void ResolveRealSetAttributes() { RealSetAttributes(); }

}  // namespace

extern "C" int tcsetattr(int fd, int action, const termios* settings) noexcept {
    if (settings != nullptr && isatty(fd)) {
        const speed_t code = cfgetospeed(settings);
        const unsigned rate = code == kOtherSpeed ? fakemodem::CurrentOutputRate(fd) : fakemodem::RateOfSpeedCode(code);
        fakemodem::RecordLine(settings->c_cflag, rate);
    }
    const SetAttributesFunction real = RealSetAttributes();
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, action, settings);
}
