// The application object and the program's entry.
//
// A program defines exactly one CWinApp-derived global, `theApp`; its
// constructor registers it. The entry (AfxWinMain, which the library
// zl_platform_ui_main's main() calls):
//   0. gives the command line to theApp.ReadCommandLine; FALSE ends the
//      program there with the exit code it chose (no display is needed);
//   1. without a graphical display (no DISPLAY, WAYLAND_DISPLAY or
//      QT_QPA_PLATFORM) prints one line saying so and returns 1; a headless
//      program (m_bHeadless) needs none and uses none: it runs on Qt's
//      offscreen platform, DISPLAY and WAYLAND_DISPLAY are taken out of its
//      environment, its message boxes are lines on standard error
//      (console_message_box.h), and SIGTERM or SIGINT closes its main window
//      as the close box would, so that the program ends as it always does;
//   2. makes the Qt application (or uses the one that exists), marks the
//      calling thread as the user-interface thread, gives the application its
//      name (the program's name unless the constructor was given one) and its
//      look (look.h: classic style, dialog font, Qt's texts in Chinese), and
//      installs the message-box sink that shows real boxes;
//   3. calls theApp.InitInstance(). FALSE ends the program with exit code 0;
//      TRUE runs the event loop until the main window ends (then ExitInstance's
//      result is the exit code).
//
// The entry without a display (zl_platform_ui_headless_main, for a program
// that must load no Qt): the same steps with no window system at all. After
// ReadCommandLine it sets m_bHeadless (whatever the command line said), needs
// no display, names the application, makes message boxes console lines
// (console_message_box.h) and has SIGTERM / SIGINT close the main window (a
// stop that comes before the window exists closes it once it runs); then
// InitInstance, the platform's loop when it returns TRUE (until QuitLoop),
// and ExitInstance.
#pragma once

#include <string>

#include "platform/core/wnd.h"
#include "platform/ui/message_map.h"

class CWinThread : public CCmdTarget {
public:
    CWnd* m_pMainWnd = nullptr;

    virtual CWnd* GetMainWnd() { return m_pMainWnd; }
};

class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;

    // The application's name: the caption of message boxes.
    LPCTSTR m_pszAppName = nullptr;
    // The settings file: a name in the settings folder (below), by default the
    // application's name in lower case with ".ini", or a whole path.
    LPCTSTR m_pszProfileName = nullptr;

    // The command line, read before anything else starts. FALSE ends the
    // program at once with `exitCode` (after --help, --version or a bad
    // option). The default looks at nothing and returns TRUE.
    virtual BOOL ReadCommandLine(int argc, char** argv, int& exitCode);
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // Run without a display (see the entry above); set by ReadCommandLine.
    BOOL m_bHeadless = FALSE;

    // The icon group `id` of the program's resources; null when there is none.
    HICON LoadIcon(UINT id) const;
    HICON LoadIcon(LPCTSTR resourceName) const;
    // Kept for the programs' start-up; the look is the platform's own.
    BOOL Enable3dControls() { return TRUE; }
    // The application's profile: whole numbers kept between runs, by section
    // and entry, in an INI file in $XDG_CONFIG_HOME/zavlink/ (normally
    // ~/.config/zavlink/). A missing or unreadable file, a missing entry or
    // an entry that is not a number gives `nDefault`; nothing fails.
    // WriteProfileInt rewrites the file whole (a new file, then renamed over
    // the old one, so a crash leaves the old or the new one) and says whether
    // that worked.
    UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int nDefault);
    BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int nValue);
    // The profile's path, as above.
    std::string ProfilePath() const;

    // The framework's help command (ID_HELP): there is no help file, so it does nothing.
    afx_msg void OnHelp();

    DECLARE_MESSAGE_MAP()
};

constexpr UINT ID_HELP = 0xE146;

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
LPCTSTR AfxGetAppName();
// Kept for the programs' start-up: there are no embedded controls to host.
inline void AfxEnableControlContainer(void* = nullptr) {}

// The framework's entry (see above).
int AfxWinMain(int argc, char** argv);
