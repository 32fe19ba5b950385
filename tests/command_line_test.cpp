#include "terminal/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CommandLineAnswer answer_for(const std::vector<const char*>& arguments)
{
    std::vector<const char*> argv = {"/usr/games/vaqapp"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return answer_command_line(static_cast<int>(argv.size()), argv.data());
}

std::string shown(const std::vector<const char*>& arguments)
{
    std::string text;
    for (const char* argument : arguments)
        text += std::string(text.empty() ? "" : " ") + "[" + argument + "]";
    return text;
}

// What a command line comes to: "run", "help", "version", or the first line
// of the mistake said on standard error.
struct CommandLineCase {
    std::vector<const char*> arguments;
    std::string expected;
};

std::string outcome(const CommandLineAnswer& answer)
{
    if (answer.run)
        return "run";
    if (answer.standard_output == help_text())
        return "help";
    if (answer.standard_output == version_text())
        return "version";
    return answer.standard_error.substr(0, answer.standard_error.find('\n'));
}

TEST(CommandLine, EachCommandLineRunsAnswersOrIsAMistake)
{
    /* clang-format off */  // one case a row, a split literal on one line
    const std::vector<CommandLineCase> cases = {
        // none, or only the end of options: the program runs
        {{}, "run"},
        {{"--"}, "run"},
        // help and version, long, shortened while they name one option, short
        {{"--help"}, "help"},
        {{"--h"}, "help"},
        {{"--hel"}, "help"},
        {{"-h"}, "help"},
        {{"--version"}, "version"},
        {{"--v"}, "version"},
        {{"-V"}, "version"},
        // the first option decides; operands wait until the options are read
        {{"--help", "--version"}, "help"},
        {{"--version", "--help"}, "version"},
        {{"-Vh"}, "version"},
        {{"-hx"}, "help"},
        {{"--help", "--bogus"}, "help"},
        {{"--bogus", "--help"}, "vaqapp: unrecognized option '--bogus'"},
        {{"extra", "--version"}, "version"},
        // options it has not
        {{"--foo"}, "vaqapp: unrecognized option '--foo'"},
        {{"--helpme"}, "vaqapp: unrecognized option '--helpme'"},
        {{"--foo=bar"}, "vaqapp: unrecognized option '--foo=bar'"},
        {{"---help"}, "vaqapp: unrecognized option '---help'"},
        {{"--=help"}, "vaqapp: unrecognized option '--=help'"},
        {{"-x"}, "vaqapp: invalid option -- 'x'"},
        {{"-xh"}, "vaqapp: invalid option -- 'x'"},
        {{"-H"}, "vaqapp: invalid option -- 'H'"},
        {{"-v"}, "vaqapp: invalid option -- 'v'"},
        // an option with a value
        {{"--help=yes"}, "vaqapp: option '--help' doesn't allow an argument"},
        {{"--vers="}, "vaqapp: option '--version' doesn't allow an argument"},
        // it takes no operands, nor options after "--"
        {{"vaqapp.app"}, "vaqapp: extra operand 'vaqapp.app'"},
        {{"-"}, "vaqapp: extra operand '-'"},
        {{""}, "vaqapp: extra operand ''"},
        {{"one", "two"}, "vaqapp: extra operand 'one'"},
        {{"--", "--help"}, "vaqapp: extra operand '--help'"},
        {{"--", "-x", "two"}, "vaqapp: extra operand '-x'"},
        {{"one", "--", "two"}, "vaqapp: extra operand 'one'"},
        // what a terminal would take for a control code is shown as octal;
        // UTF-8 characters stay as they are
        {{"--\x1b[2J"}, "vaqapp: unrecognized option '--\\033[2J'"},
        {{"-\x07"}, "vaqapp: invalid option -- '\\007'"},
        {{"a\tb\x7f"}, "vaqapp: extra operand 'a\\011b\\177'"},
        {{"\xc2\x9b" "1m"}, "vaqapp: extra operand '\\302\\2331m'"},
        {{"\x9b" "1m"}, "vaqapp: extra operand '\\2331m'"},
        {{"--f\xc3\xb6\xc3\xb6"}, "vaqapp: unrecognized option '--f\xc3\xb6\xc3\xb6'"},
        {{"\xe2\x96\x88\xf0\x9f\x98\x80\xc2\xa0"}, "vaqapp: extra operand '\xe2\x96\x88\xf0\x9f\x98\x80\xc2\xa0'"},
        // broken UTF-8: cut short, overlong, a surrogate, beyond U+10FFFF
        {{"\xe2\x96"}, "vaqapp: extra operand '\\342\\226'"},
        {{"\xc0\xaf"}, "vaqapp: extra operand '\\300\\257'"},
        {{"\xed\xa0\x80"}, "vaqapp: extra operand '\\355\\240\\200'"},
        {{"\xf4\x90\x80\x80"}, "vaqapp: extra operand '\\364\\220\\200\\200'"},
    };
    // clang-format on
    for (const CommandLineCase& c : cases)
        EXPECT_EQ(outcome(answer_for(c.arguments)), c.expected) << shown(c.arguments);
}

// What a run is given, in a few words: "dropfile=[PATH]",
// "applications=[DIR]", "cp437", in that order, or what outcome() says.
std::string run_given(const CommandLineAnswer& answer)
{
    if (!answer.run)
        return outcome(answer);
    std::string text = "run";
    if (answer.drop_file)
        text += " dropfile=[" + *answer.drop_file + "]";
    if (answer.applications_folder)
        text += " applications=[" + *answer.applications_folder + "]";
    if (answer.code_page_437)
        text += " cp437";
    return text;
}

TEST(CommandLine, DoorOptionsAreTakenWithTheirValues)
{
    /* clang-format off */  // one case a row
    const std::vector<CommandLineCase> cases = {
        // a value after "=" or as the next argument, whatever it looks like
        {{"--dropfile=/sbbs/node1/door32.sys"}, "run dropfile=[/sbbs/node1/door32.sys]"},
        {{"--dropfile", "DOOR.SYS"}, "run dropfile=[DOOR.SYS]"},
        {{"--applications", "/srv/vaq"}, "run applications=[/srv/vaq]"},
        {{"--applications=apps", "--dropfile=d"}, "run dropfile=[d] applications=[apps]"},
        {{"--dropfile", "--help"}, "run dropfile=[--help]"},
        {{"--dropfile", "-"}, "run dropfile=[-]"},
        {{"--dropfile="}, "run dropfile=[]"},
        {{"--applications=a=b"}, "run applications=[a=b]"},
        {{"--cp437"}, "run cp437"},
        {{"--cp437", "--cp437"}, "run cp437"},
        {{"--cp437", "--dropfile", "d", "--applications", "a"}, "run dropfile=[d] applications=[a] cp437"},
        // shortened while they name one option; the later of two wins
        {{"--d", "x", "--app=y", "--c"}, "run dropfile=[x] applications=[y] cp437"},
        {{"--dropfile=one", "--dropfile=two"}, "run dropfile=[two]"},
        // help and version still end the reading where they stand
        {{"--cp437", "--help"}, "help"},
        {{"--dropfile", "d", "-V"}, "version"},
        {{"--help", "--dropfile"}, "help"},
        // mistakes
        {{"--dropfile"}, "vaqapp: option '--dropfile' requires an argument"},
        {{"--cp437", "--applications"}, "vaqapp: option '--applications' requires an argument"},
        {{"--cp437=yes"}, "vaqapp: option '--cp437' doesn't allow an argument"},
        {{"--cp"}, "run cp437"},
        {{"--cp438"}, "vaqapp: unrecognized option '--cp438'"},
        {{"--dropfiles=x"}, "vaqapp: unrecognized option '--dropfiles=x'"},
        {{"--dropfile", "d", "extra"}, "vaqapp: extra operand 'extra'"},
        {{"extra", "--dropfile", "d"}, "vaqapp: extra operand 'extra'"},
        {{"--dropfile", "d", "--", "x"}, "vaqapp: extra operand 'x'"},
        {{"-d", "x"}, "vaqapp: invalid option -- 'd'"},
    };
    // clang-format on
    for (const CommandLineCase& c : cases)
        EXPECT_EQ(run_given(answer_for(c.arguments)), c.expected) << shown(c.arguments);
}

TEST(CommandLine, AnswersOnStandardOutputWithZeroAndMistakesOnStandardErrorWithTwo)
{
    for (const char* option : {"--help", "--version"}) {
        const CommandLineAnswer answer = answer_for({option});
        EXPECT_FALSE(answer.run) << option;
        EXPECT_EQ(answer.standard_error, "") << option;
        EXPECT_EQ(answer.exit_code, 0) << option;
    }
    const CommandLineAnswer mistake = answer_for({"--foo"});
    EXPECT_FALSE(mistake.run);
    EXPECT_EQ(mistake.standard_output, "");
    EXPECT_EQ(mistake.standard_error,
              "vaqapp: unrecognized option '--foo'\nTry 'vaqapp --help' for more information.\n");
    EXPECT_EQ(mistake.exit_code, 2);
}

TEST(CommandLine, WithoutArgumentsOrEvenAProgramNameItRuns)
{
    EXPECT_TRUE(answer_command_line(0, nullptr).run);
    const char* argv[] = {"vaqapp", nullptr};
    const CommandLineAnswer answer = answer_command_line(1, argv);
    EXPECT_TRUE(answer.run);
    EXPECT_EQ(answer.standard_output + answer.standard_error, "");
}

// The GNU forms: usage first, every option described; the version's first
// line the program's name and the project's version.
TEST(CommandLine, HelpAndVersionInTheGnuForm)
{
    const std::string help = help_text();
    EXPECT_EQ(help.rfind("Usage: vaqapp [OPTION]...\n", 0), 0u) << help;
    for (const char* option :
         {"  -h, --help ", "  -V, --version ", "      --dropfile=PATH ", "      --applications=DIR ", "      --cp437 "})
        EXPECT_NE(help.find(option), std::string::npos) << option << '\n' << help;
    const std::string version = version_text();
    EXPECT_EQ(version.substr(0, version.find('\n')), "vaqapp " VAQAPP_VERSION);
    for (const std::string& text : {help, version}) {
        EXPECT_EQ(text.back(), '\n');
        for (std::size_t start = 0, end = 0; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
        }
    }
}

}  // namespace
