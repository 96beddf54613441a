/*
 * Hands the process over to its window build by trying execv on each candidate path in order. The
 * candidates derive from the target of /proc/self/exe, so neither argv[0] nor the current
 * directory affects the search. A successful execv does not return, so the error message is
 * reached only when no candidate could be started.
 */
#include "platform/ui/window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#ifndef ZAVLINK_WINDOW_BUILDS_FROM_PROGRAMS
#define ZAVLINK_WINDOW_BUILDS_FROM_PROGRAMS "../libexec/zavlink"
#endif

namespace platform {
namespace {

std::vector<std::filesystem::path> WindowProgramPlaces() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::string name = self.filename().string() + "-window";
    return {self.parent_path() / name, self.parent_path() / ZAVLINK_WINDOW_BUILDS_FROM_PROGRAMS / name};
}

}  // namespace

void RunWindowProgram(char** argv, const std::string& programName) {
    const auto places = WindowProgramPlaces();
    // Stands as the reason when the executable's own path cannot be read and there is nothing to
    // try.
    int lastError = ENOENT;
    for (const auto& place : places) {
        execv(place.c_str(), argv);
        lastError = errno;
    }
    std::fprintf(stderr, "%s: its window program cannot be started (%s%s): %s\n", programName.c_str(),
                 places.empty() ? "" : places.front().c_str(), places.size() > 1 ? " or the installed one" : "",
                 std::strerror(lastError));
}

}  // namespace platform
