/*
 * Walks the arguments from left to right, answers --help or --version at once, and hands other
 * "--" options to the program's options object with a source of values. That object draws the
 * values it needs, and the walk then skips them. The first error ends the reading, so options
 * taken before it stay stored; Check runs only after a full walk.
 */
#include "shell/command_line.h"

#include "shell/shell_resources.h"

bool CCommandLineOptions::TakeOption(const std::string& name, CCommandLineValues&, std::string& error) {
    error = "unknown option '" + name + "'";
    return false;
}

bool CCommandLineValues::NextValue(std::string& value) {
    // The inline value is given once. Clearing the flag tells ReadCommandLine it was taken, and
    // m_used stays put because no further argument was consumed.
    if (m_hasInline) {
        value = m_inline;
        m_hasInline = false;
        return true;
    }
    if (m_used >= m_args.size()) return false;
    value = m_args[m_used++];
    return true;
}

CommandLineOutcome ReadCommandLine(const std::string& name, int argc, char** argv, CCommandLineOptions& options,
                                   std::FILE* out, std::FILE* err) {
    auto refuse = [&](const std::string& error) {
        std::fprintf(err, "%s: %s (see %s --help)\n", name.c_str(), error.c_str(), name.c_str());
        return CommandLineOutcome::Refused;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "--help" || arg == "-h") {
            std::string usage = options.Usage();
            std::fprintf(out,
                         "Usage: %s%s%s\n       %s --help | --version\n%s"
                         "  --help            show this help and end\n"
                         "  --version         show the version and end\n",
                         name.c_str(), usage.empty() ? "" : " ", usage.c_str(), name.c_str(),
                         options.OptionsHelp().c_str());
            return CommandLineOutcome::Answered;
        }
        if (arg == "--version") {
            std::fprintf(out, "%s %s\n", name.c_str(), kProgramVersion);
            return CommandLineOutcome::Answered;
        }
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) return refuse("unexpected argument '" + arg + "'");

        const std::size_t equals = arg.find('=');
        // Splits at the first "=": "--listen=5051" gives "--listen" and "5051". Without one,
        // substr up to npos is the whole argument.
        const std::string option = arg.substr(0, equals);
        std::vector<std::string> rest(argv + i + 1, argv + argc);
        CCommandLineValues values(rest, equals == std::string::npos ? "" : arg.substr(equals + 1),
                                  equals != std::string::npos);
        std::string error;
        if (!options.TakeOption(option, values, error)) return refuse(error);
        if (values.InlineValueLeft()) return refuse("option '" + option + "' takes no value");
        // Skips the values taken: "--listen 5051" adds 1, the inline form 0. A skipped argument is
        // never read as an option, even "--help".
        i += static_cast<int>(values.Used());
    }
    std::string error;
    if (!options.Check(error)) return refuse(error);
    return CommandLineOutcome::Run;
}
