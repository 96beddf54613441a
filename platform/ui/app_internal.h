// Inside the dialog framework: what the two program entries (on Qt Widgets,
// app.cpp, and without a display, headless_app.cpp) share of the application
// object.
#pragma once

#include <string>

class CWinApp;

namespace platform {

// The program's name: the registered one (resources.h), else the name of the
// program file `argv0` without its folder and its last extension.
std::string NameForProgram(const char* argv0);
// Gives `app` the name `name` when its constructor was given none.
void NameApplication(CWinApp& app, const std::string& name);

}  // namespace platform
