#include "tests/support/x_server.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<std::string> Capture(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

XServer::XServer() {
    // Xvfb writes the display number it took to the -displayfd descriptor
    // (here its standard output) once it accepts clients. -noreset: by
    // default the server resets whenever its last client leaves, and a
    // program connecting during that reset is refused ("could not connect
    // to display"); a test's xdotool calls come and go while the program
    // under test starts.
    m_server = std::make_unique<ChildProcess>(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                                                       "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                              ChildProcess::Options{.error = ChildProcess::Stream::Discard});
    std::string number;
    if (m_server->ReadLine(number, std::chrono::seconds(30)) && !number.empty()) m_name = ":" + number;
}

std::optional<std::string> XServer::Run(const std::string& command) const {
    return Capture("DISPLAY=" + m_name + " " + command);
}

}  // namespace testsupport
