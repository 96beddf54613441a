/*
 * Starts the sockets and turns the command line's outcome into go on or end; exitCode is written
 * only when the program is to end.
 */
#include "shell/shell_app.h"

#include <cstdio>

BOOL ShellStartSocketLayer() {
    if (AfxSocketInit(nullptr)) return TRUE;
    AfxMessageBox(IDS_SOCKETS_INIT_FAILED, MB_OK, static_cast<UINT>(-1));
    return FALSE;
}

BOOL ShellReadCommandLine(int argc, char** argv, CCommandLineOptions& options, int& exitCode) {
    const CommandLineOutcome outcome = ReadCommandLine(AfxGetAppName(), argc, argv, options, stdout, stderr);
    if (outcome == CommandLineOutcome::Run) return TRUE;
    // Pushes buffered help or version text out before returning.
    std::fflush(stdout);
    exitCode = ExitStatusOf(outcome);
    return FALSE;
}
