// An X server of the test's own (Xvfb) on a display number it picks itself
// (-displayfd), so that tests run beside other X servers and beside each
// other; and the command-line X tools run against it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace testsupport {

// True when `program` is found on PATH.
bool OnPath(const std::string& program);

// Runs `command` in the shell; its standard output, or nothing when it failed
// (its standard error is thrown away).
std::optional<std::string> Capture(const std::string& command);

class XServer {
public:
    // Starts Xvfb with one 1280x1024 screen and waits (up to 30 s) until it
    // accepts clients. Name() is empty when it did not start.
    XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The display, as DISPLAY takes it (":7").
    const std::string& Name() const { return m_name; }
    // The environment change that puts a program on this display.
    std::string DisplayVariable() const { return "DISPLAY=" + m_name; }
    // Runs the shell command `command` on this display (Capture).
    std::optional<std::string> Run(const std::string& command) const;

private:
    std::unique_ptr<ChildProcess> m_server;
    std::string m_name;
};

}  // namespace testsupport
