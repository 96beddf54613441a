// What the tests that drive the real programs on a real X server share: an
// Xvfb of their own, and the shell commands (xdotool, xprop) they run on it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace testsupport {

// An X server of our own (Xvfb) on a free display number, which it picks
// itself; it ends with the object.
class VirtualDisplay {
public:
    VirtualDisplay();
    // ":N", or empty when Xvfb did not start.
    const std::string& Name() const { return m_name; }

private:
    std::unique_ptr<ChildProcess> m_server;
    std::string m_name;
};

// Whether `program` is found on PATH.
bool OnPath(const char* program);

// Runs a shell command; its standard output, or nothing when it failed.
std::optional<std::string> Capture(const std::string& command);

// Looks at `condition` every 50 ms until it holds; false after `limit`.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace testsupport
