// The speed a terminal reports through the kernel's termios2 interface, where
// any rate is a number; a pseudo-terminal's master reports its slave's.
#pragma once

#include <cstdint>

namespace kernel_test {

// The output speed of terminal `fd` in bits per second; 0 when it cannot be read.
std::uint32_t TerminalOutputSpeed(int fd);

}  // namespace kernel_test
