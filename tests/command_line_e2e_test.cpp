// The shipped vaqapp's own command line: --help and --version answer on
// standard output and end with 0, with or without a terminal, and a mistake
// is said on standard error with exit status 2; none of them draws
// anything, sets the terminal's modes or writes a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/command_line.h"
#include "tests/support/file_content.h"
#include "tests/support/temporary_folder.h"
#include "tests/terminal_harness.h"

namespace {

// Through a terminal, each line ends as the terminal's own output
// processing ends it: the modes are still the shell's.
std::string as_a_terminal_shows(const std::string& text)
{
    std::string shown;
    for (char c : text)
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return shown;
}

struct CommandLineRun {
    const char* name;
    std::vector<std::string> arguments;
    bool on_a_terminal;  // standard input and output; otherwise /dev/null and a pipe
    int exit_code;
    std::string standard_output;
    std::string standard_error;
};

const std::string bogus_mistake = "vaqapp: unrecognized option '--bogus'\nTry 'vaqapp --help' for more information.\n";

TEST(VaqappCommandLine, AnswersOrRefusesWithoutTouchingTheTerminal)
{
    const std::vector<CommandLineRun> runs = {
        {"help without a terminal", {"--help"}, false, 0, help_text(), ""},
        {"help on a terminal", {"--help"}, true, 0, as_a_terminal_shows(help_text()), ""},
        {"version without a terminal", {"--version"}, false, 0, version_text(), ""},
        {"version on a terminal", {"-V"}, true, 0, as_a_terminal_shows(version_text()), ""},
        {"unknown option without a terminal", {"--bogus"}, false, 2, "", bogus_mistake},
        {"unknown option on a terminal", {"--bogus"}, true, 2, "", bogus_mistake},
        {"an operand",
         {"vaqapp.app"},
         true,
         2,
         "",
         "vaqapp: extra operand 'vaqapp.app'\nTry 'vaqapp --help' for more information.\n"},
    };
    for (const CommandLineRun& run : runs) {
        SCOPED_TRACE(run.name);
        TemporaryFolder folder;
        const PlainRun result = run_without_terminal(VAQAPP_PATH, folder.path(), run.on_a_terminal, run.on_a_terminal,
                                                     5000, run.arguments);
        EXPECT_EQ(describe(result.status), "exit " + std::to_string(run.exit_code));
        EXPECT_EQ(result.standard_output, run.standard_output);
        EXPECT_EQ(result.standard_error, run.standard_error);
        EXPECT_FALSE(file_content(folder.file("vaqapp.app")));
    }
}

}  // namespace
