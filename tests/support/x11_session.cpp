/*
 * Starts an Xvfb for a test, runs shell commands and polls for conditions.
 */
#include "tests/support/x11_session.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace testsupport {

VirtualDisplay::VirtualDisplay()
    : m_server(std::make_unique<ChildProcess>(std::vector<std::string>{
          "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"})) {
    // Xvfb writes the display number once it accepts clients.
    std::string number;
    // On a timeout or an empty line the name stays empty, which is how callers see the failure.
    if (m_server->ReadLine(number, std::chrono::seconds(30)) && !number.empty()) m_name = ":" + number;
}

bool OnPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::optional<std::string> Capture(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    // A non-zero exit or death by signal gives nothing; a command that succeeds silently gives an
    // empty string instead.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look counts a condition that came true during the final sleep, and gives a zero
    // limit its single check.
    return condition();
}

}  // namespace testsupport
