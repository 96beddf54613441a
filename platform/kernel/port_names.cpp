/*
 * Turns a port name into a device path in two steps: ParsePortName extracts the number, and
 * PortDevicePath prefers the user's entry for it over the ttyS numbering. Environment and folder
 * are consulted on each lookup, so a changed entry counts from the next one.
 */
#include "platform/kernel/port_names.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::kernel {
namespace {

// Three digits, as many as a link configuration line can name.
constexpr unsigned kHighestPortNumber = 999;

// `prefix` must be upper case, since only `text` is folded. A shorter `text` fails at its
// terminator, before anything beyond it is read.
bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        char c = *text;
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != *prefix) {
            return false;
        }
    }
    return true;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    // Backs the strings `entry` points to, so it must live until pw_dir is copied into the result.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

}  // namespace

std::optional<unsigned> ParsePortName(const char* name) {
    if (name == nullptr) {
        return std::nullopt;
    }
    if (std::strncmp(name, "\\\\.\\", 4) == 0) {
        name += 4;
    }
    if (!StartsWithNoCase(name, "COM")) {
        return std::nullopt;
    }
    const char* digits = name + 3;
    const std::size_t count = std::strlen(digits);
    // Checked before the digits are converted, so the sum cannot overflow: "COM0" passes, "COM01"
    // and "COM1000" do not.
    if (count == 0 || count > 3 || (digits[0] == '0' && count > 1)) {
        return std::nullopt;
    }
    unsigned number = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned>(*p - '0');
    }
    if (number > kHighestPortNumber) {
        return std::nullopt;
    }
    return number;
}

std::string PortEntryFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string base =
        (configHome != nullptr && configHome[0] == '/') ? std::string(configHome) : HomeFolder() + "/.config";
    return base + "/zavlink/devices";
}

std::string PortDevicePath(unsigned number) {
    const std::string entry = PortEntryFolder() + "/com" + std::to_string(number);
    struct stat info {};
    // lstat does not follow links, so a dangling link still counts as the entry and its path is
    // returned instead of the ttyS fallback.
    if (lstat(entry.c_str(), &info) == 0) {
        return entry;
    }
    if (number == 0) {
        return {};
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace platform::kernel
