// Which device a port name "COMn" stands for on Linux.
#pragma once

#include <optional>
#include <string>

namespace platform::kernel {

// n of "COMn" (any case, optionally after "\\.\"), decimal without sign or
// leading zeros, 1 to 3 digits (0 to 999); nothing for any other name.
std::optional<unsigned> ParsePortName(const char* name);

// The folder of port entries: $XDG_CONFIG_HOME/zavlink/devices, or
// ~/.config/zavlink/devices when XDG_CONFIG_HOME is unset or not absolute.
std::string PortEntryFolder();

// The path to open for port n: the entry "comn" of the folder when it exists
// (the device or a link to it), else /dev/ttyS(n-1); empty for COM0 without entry.
std::string PortDevicePath(unsigned number);

}  // namespace platform::kernel
