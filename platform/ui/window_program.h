// The window program of a program built without a display.
//
// A program that can run without a display is two executables: itself, with
// no window system and no Qt loaded, and its window build, "<name>-window".
// When the command line asks for no headless run, the headless build hands
// the process over to the window build (the same process, arguments and
// environment), so that the user starts one program either way. The window
// build is looked for beside the running executable (the build folder), then
// where the installation puts it (<libexec>/zavlink, found from the folder of
// the running executable, so an installed tree may be moved whole).
#pragma once

#include <string>

namespace platform {

// Replaces the process with the window build, passing `argv` on. Returns only
// when that fails: it has printed one line naming the program and why, and
// the caller ends with status 1.
void RunWindowProgram(char** argv, const std::string& programName);

}  // namespace platform
