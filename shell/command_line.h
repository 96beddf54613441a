// The programs' command line. Both answer --help and --version (the version
// the about box shows) without needing a display; a program may add options
// of its own (Zavhost: server/zavhost_options.h). Anything else is refused:
// one line on standard error naming what is wrong, exit status 2, nothing
// starts. Options take their value as the next argument or after "=".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

class CCommandLineValues;

// The options a program adds to --help and --version; by itself, none.
class CCommandLineOptions {
public:
    virtual ~CCommandLineOptions() = default;
    // What follows the program's name in the usage line, e.g. "[--listen PORT]".
    virtual std::string Usage() const { return {}; }
    // One line per option for --help.
    virtual std::string OptionsHelp() const { return {}; }
    // Takes `name` (an argument starting with "--"), with `value` when the
    // option has one (`NextValue` gives it). False, with `error`, for an
    // option it does not know or a bad value.
    virtual bool TakeOption(const std::string& name, CCommandLineValues& values, std::string& error);
    // After every option has been taken: false, with `error`, when they do not go together.
    virtual bool Check(std::string& /*error*/) const { return true; }
};

// The values that follow options, as an option asks for them.
class CCommandLineValues {
public:
    CCommandLineValues(std::vector<std::string> args, std::string inlineValue, bool hasInline)
        : m_args(std::move(args)), m_inline(std::move(inlineValue)), m_hasInline(hasInline) {}
    // The option's value: after "=", else the next argument. False when there is none.
    bool NextValue(std::string& value);
    // The option had "=VALUE" that nobody took.
    bool InlineValueLeft() const { return m_hasInline; }
    std::size_t Used() const { return m_used; }

private:
    std::vector<std::string> m_args;  // the arguments after the option
    std::string m_inline;
    bool m_hasInline;
    std::size_t m_used = 0;
};

enum class CommandLineOutcome {
    Run,       // start the program with the options taken
    Answered,  // --help or --version was answered: end, status 0
    Refused,   // a bad command line was reported: end, status 2
};

// Reads `argc`/`argv` for program `name`; answers go to `out`, the error line to `err`.
CommandLineOutcome ReadCommandLine(const std::string& name, int argc, char** argv, CCommandLineOptions& options,
                                   std::FILE* out, std::FILE* err);

// The exit status of an outcome that ends the program.
inline int ExitStatusOf(CommandLineOutcome outcome) { return outcome == CommandLineOutcome::Refused ? 2 : 0; }
