// The shipped vaqapp's own command line: --help and --version answer on
// standard output and end with 0, with or without a terminal, and a mistake
// is said on standard error with exit status 2; none of them draws
// anything, sets the terminal's modes or writes a file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "terminal/command_line.h"
#include "terminal/tty/door.h"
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

// The run in `folder`: how it ended, what it said on each stream, and no
// application file.
void expect_run(const CommandLineRun& run, const TemporaryFolder& folder)
{
    const PlainRun result = run_without_terminal(VAQAPP_PATH, folder.path(), run.on_a_terminal, run.on_a_terminal, 5000,
                                                 run.arguments);
    EXPECT_EQ(describe(result.status), "exit " + std::to_string(run.exit_code));
    EXPECT_EQ(result.standard_output, run.standard_output);
    EXPECT_EQ(result.standard_error, run.standard_error);
    EXPECT_FALSE(file_content(folder.file("vaqapp.app")));
}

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
        expect_run(run, folder);
    }
}

// A door set up wrongly says so on standard error and ends with 2 before
// the terminal is touched: nothing drawn, no file written.
TEST(VaqappCommandLine, DoorSetUpWronglyIsRefusedBeforeTheTerminalIsTouched)
{
    TemporaryFolder folder;
    std::ofstream(folder.file("door32.sys"), std::ios::binary) << "not a drop file\r\n";
    const std::string nonsense = "vaqapp: cannot use the drop file '" + folder.file("door32.sys") +
                                 "': it is neither a DOOR32.SYS nor a DOOR.SYS.\n";
    const std::string no_folder = "vaqapp: cannot keep applications in '" + folder.file("apps") +
                                  "': No such file or directory.\n";
    const std::vector<CommandLineRun> runs = {
        {"a drop file of no sense", {"--dropfile", folder.file("door32.sys")}, true, 2, "", nonsense},
        {"a drop file of no sense, no terminal", {"--dropfile=" + folder.file("door32.sys")}, false, 2, "", nonsense},
        {"a folder that is not there", {"--applications", folder.file("apps"), "--cp437"}, true, 2, "", no_folder},
    };
    for (const CommandLineRun& run : runs) {
        SCOPED_TRACE(run.name);
        expect_run(run, folder);
    }
}

// A board that hands the program its connection's handle: a socket on
// standard input and output, and a message that says how to run it.
TEST(VaqappCommandLine, SocketForTheTerminalIsRefusedWithHowToRunTheDoor)
{
    TemporaryFolder folder;
    std::string expected_error = socket_door_message();
    expected_error.push_back('\n');
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"--applications", folder.path()}}) {
        const PlainRun result = run_on_a_socket(VAQAPP_PATH, folder.path(), 5000, arguments);
        EXPECT_EQ(describe(result.status), "exit 2");
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error, expected_error);
    }
}

}  // namespace
