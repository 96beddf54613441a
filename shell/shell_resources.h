// The resources that every program of the shell carries, made from the
// program's name: the program name itself, the about box template IDD_ABOUT,
// the string table (IDS_ABOUT_MENU, IDS_SOCKETS_INIT_FAILED), the application
// icon IDI_MAIN, and the version data.
//
// A program calls RegisterShellResources from its own resource registration
// (platform/ui/resources.h), before the framework's entry runs.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/resources.h"

// The version resource: numbers and texts of a program's version data.
struct VersionResource {
    WORD fileVersion[4];          // 1.0.0.1
    WORD productVersion[4];       // 1.0.0.1
    WORD language;                // 0x0804: Chinese (PRC)
    WORD codePage;                // 1200: UTF-16
    std::string companyName;      // empty
    std::string fileDescription;  // what the program is
    std::string fileVersionText;  // "1, 0, 0, 1"
    std::string internalName;     // the program name
    std::string legalCopyright;
    std::string originalFilename;
    std::string productName;
    std::string productVersionText;  // "1, 0, 0, 1"
};

// The program's version as the about box shows it ("Zavhost 1.0 版") and
// --version prints it.
inline constexpr const char* kProgramVersion = "1.0";

// The second line of the about box; also the version data's copyright.
inline constexpr const char* kCopyrightLine = "版权所有 (C) 2026 Zavlink";

// Registers the shell's resources of program `name` ("Zavhost" or "Zavterm"),
// with `mainIcon` as the images of the icon group IDI_MAIN.
void RegisterShellResources(const std::string& name, const std::string& description,
                            std::vector<platform::IconImage> mainIcon);

// The version data registered by RegisterShellResources.
const VersionResource& ProgramVersion();
