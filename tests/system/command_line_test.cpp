// Both real programs' command lines, with no display at all: --help and
// --version answer and end with 0; whatever is wrong gives one line on
// standard error naming it, exit status 2, and nothing starts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/system/service_test_support.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

struct ProgramRun {
    // Stays -1 until the wait has given a result, a value ExitedWith refuses for any code.
    int status = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

// Runs a program without a display until it ends or 20 seconds pass, then gathers both streams
// line by line. Standard error must be captured here, or the tests could not count its lines.
ProgramRun RunToEnd(const std::vector<std::string>& argv) {
    ChildProcess child(argv, {.env = systemtest::NoDisplay(), .error = ChildProcess::Stream::Capture});
    ProgramRun run;
    run.status = child.WaitForExit(20s);
    std::string line;
    while (child.ReadLine(line, 2s)) run.out.push_back(line);
    while (child.ReadErrorLine(line, 2s)) run.err.push_back(line);
    return run;
}

// Takes the raw waitpid status, not the exit code: on Linux an exit with 2 arrives as 512, from
// which WEXITSTATUS gets 2. A program killed by a signal fails WIFEXITED, so a crash never passes
// for an expected exit.
bool ExitedWith(int status, int code) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

struct Program {
    const char* path;
    const char* name;
};
// The name is compared with the program's own output, in the version line and after "Usage: ", so
// it must match its spelling exactly.
const Program kPrograms[] = {{ZAVHOST_PROGRAM, "Zavhost"}, {ZAVTERM_PROGRAM, "Zavterm"}};

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplay) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const ProgramRun version = RunToEnd({p.path, "--version"});
        EXPECT_TRUE(ExitedWith(version.status, 0)) << version.status;
        // The version the about box shows ("Zavhost 1.0 版").
        EXPECT_EQ(version.out, std::vector<std::string>{std::string(p.name) + " 1.0"});
        EXPECT_TRUE(version.err.empty());

        const ProgramRun help = RunToEnd({p.path, "--help"});
        EXPECT_TRUE(ExitedWith(help.status, 0)) << help.status;
        // This has to be an ASSERT: the next check reads out[0], which an empty list does not
        // have.
        ASSERT_FALSE(help.out.empty());
        // rfind with position 0 can match only at the very start, so this is a test for a prefix;
        // the rest of the line is free.
        EXPECT_EQ(help.out[0].rfind(std::string("Usage: ") + p.name, 0), 0u) << help.out[0];
        EXPECT_TRUE(help.err.empty());
    }
    // Zavhost's help names its own options; Zavterm has none.
    const ProgramRun help = RunToEnd({ZAVHOST_PROGRAM, "--help"});
    // The lines are joined so that an option may stand on any of them. The newline between them
    // keeps the end of one line and the start of the next from forming a match.
    std::string all;
    for (const auto& line : help.out) all += line + "\n";
    for (const char* option : {"--listen PORT", "--bind ADDRESS", "--headless", "--link LINE", "--config FILE"})
        EXPECT_NE(all.find(option), std::string::npos) << option;
}

// Each case runs a program with one wrong command line and checks the exit status, the silence on
// standard output, and a single error line with the program's name in front and the offending text
// somewhere in it.
TEST(CommandLine, BadOptionsGiveOneLineAndStatusTwo) {
    const unsigned port = testsupport::FreePort();
    const std::string p = std::to_string(port);
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* named;  // what the line must name
    };
    // Several values sit just past a limit or look almost right: 65536 is one above the highest
    // TCP port, 99999999999 does not fit in 32 bits, and 127.1 is a short form that some address
    // parsers accept. The zero is expected in its quotes because a bare 0 could match a digit
    // elsewhere in the line. With --bind given twice, the second value must be checked as well.
    const std::vector<Case> cases = {
        {ZAVHOST_PROGRAM, {"--frobnicate"}, "--frobnicate"},
        {ZAVHOST_PROGRAM, {"--listen"}, "--listen"},
        {ZAVHOST_PROGRAM, {"--listen", "50x0"}, "50x0"},
        {ZAVHOST_PROGRAM, {"--listen", "-1"}, "-1"},
        {ZAVHOST_PROGRAM, {"--listen", "65536"}, "65536"},
        {ZAVHOST_PROGRAM, {"--listen", "99999999999"}, "99999999999"},
        {ZAVHOST_PROGRAM, {"--listen", "0"}, "'0'"},
        {ZAVHOST_PROGRAM, {"--listen="}, "--listen"},
        {ZAVHOST_PROGRAM, {"--listen", p, "--bind"}, "--bind"},
        {ZAVHOST_PROGRAM, {"--listen", p, "--bind", "localhost"}, "localhost"},
        {ZAVHOST_PROGRAM, {"--listen", p, "--bind", "127.1"}, "127.1"},
        {ZAVHOST_PROGRAM, {"--listen", p, "--bind", "256.0.0.1"}, "256.0.0.1"},
        {ZAVHOST_PROGRAM, {"--listen", p, "--bind", "[127.0.0.1]"}, "[127.0.0.1]"},
        {ZAVHOST_PROGRAM, {"--headless", "--bind", "127.0.0.1"}, "--bind"},
        {ZAVHOST_PROGRAM, {"--headless"}, "--headless"},
        {ZAVHOST_PROGRAM, {"--headless=yes", "--listen", p}, "--headless"},
        {ZAVHOST_PROGRAM, {"--listen", p, "extra"}, "extra"},
        {ZAVHOST_PROGRAM, {"--listen", p, "--bind", "::1", "--bind", "::2x"}, "::2x"},
        {ZAVHOST_PROGRAM, {"-l", p}, "-l"},
        {ZAVHOST_PROGRAM, {"--listen", p, "--link"}, "--link"},
        {ZAVHOST_PROGRAM, {"--listen", p, "--link", "COM1:115200,8,N"}, "COM1:115200,8,N"},
        {ZAVHOST_PROGRAM, {"--listen", p, "--link", "COM1:115200,8, N,1"}, "COM1:115200,8, N,1"},
        {ZAVHOST_PROGRAM, {"--listen", p, "--link", "COM1:115200,8,N,1 x"}, "COM1:115200,8,N,1 x"},
        {ZAVHOST_PROGRAM, {"--listen", p, "--link", "COM1:99999999999,8,N,1"}, "99999999999"},
        {ZAVTERM_PROGRAM, {"--listen", p}, "--listen"},
        {ZAVTERM_PROGRAM, {"hostname"}, "hostname"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        // Brackets show where each argument begins and ends, blanks included: "--listen" and "-1"
        // give "[--listen] [-1] ".
        for (const auto& a : c.args) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);

        // --headless would otherwise run: the line must come before anything starts.
        const ProgramRun run = RunToEnd(argv);
        EXPECT_TRUE(ExitedWith(run.status, 2)) << run.status;
        EXPECT_TRUE(run.out.empty());
        // Exactly one line is required, and the ASSERT also guards the err[0] reads below.
        ASSERT_EQ(run.err.size(), 1u);
        // One side has to be a std::string so that the texts are compared; two const char pointers
        // would compare addresses.
        const std::string name = c.program == std::string(ZAVHOST_PROGRAM) ? "Zavhost: " : "Zavterm: ";
        EXPECT_EQ(run.err[0].rfind(name, 0), 0u) << run.err[0];
        EXPECT_NE(run.err[0].find(c.named), std::string::npos) << run.err[0];
        // Nothing listens on the port the line named.
        EXPECT_FALSE(testsupport::Accepts("127.0.0.1", port)) << "a service started";
    }
}

TEST(CommandLine, ABadConfigurationStartsNoBridge) {
    // The first line's bridge is good: a later bad line must stop it too.
    const unsigned port = testsupport::FreePort();
    const std::string p = std::to_string(port);
    systemtest::TempFolder folder;
    const std::string bad = folder.Path() + "/bad.conf";
    std::ofstream(bad) << p << " 127.0.0.1 COM1:115200,8,N,1\n# next\n" << p << " baud\n";
    const std::string clash = folder.Path() + "/clash.conf";
    // The two ports differ, so only the device clashes: COM12 and com12 must count as the same
    // one.
    std::ofstream(clash) << p << " COM12:9600,8,N,1\n" << port - 1 << " com12:115200,8,N,1\n";
    const std::string good = folder.Path() + "/good.conf";
    std::ofstream(good) << p << "\n";
    struct Case {
        std::vector<std::string> args;
        // A std::string, since these texts are put together at run time and a plain pointer to one
        // would outlive it.
        std::string named;  // what the line must name
    };
    // The good file serves in the cases where the combination of options is at fault: --config
    // together with --listen, or without --headless. The last case names one port twice.
    const std::vector<Case> cases = {
        {{"--headless", "--config", bad}, bad + ":3: unknown item 'baud'"},
        {{"--headless", "--config", clash}, clash + ":2: COM12 is already bridged on line 1"},
        {{"--headless", "--config", folder.Path() + "/none.conf"}, "none.conf"},
        {{"--headless", "--config", good, "--listen", p}, "--listen"},
        {{"--config", good}, "--headless"},
        {{"--headless", "--listen", p, "--listen", p}, "TCP port " + p},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{ZAVHOST_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);

        const ProgramRun run = RunToEnd(argv);
        EXPECT_TRUE(ExitedWith(run.status, 2)) << run.status;
        EXPECT_TRUE(run.out.empty());
        ASSERT_EQ(run.err.size(), 1u);
        EXPECT_EQ(run.err[0].rfind("Zavhost: ", 0), 0u) << run.err[0];
        EXPECT_NE(run.err[0].find(c.named), std::string::npos) << run.err[0];
        // The same port stands in the valid first line of the bad file, so a bridge opened before
        // the whole file was checked and left running would answer here.
        EXPECT_FALSE(testsupport::Accepts("127.0.0.1", port)) << "a service started";
    }
}

}  // namespace
