// vaqapp's own command line, read as programs on a GNU system read theirs.
// The program takes no operands: without arguments it runs; --help (-h) and
// --version (-V) are answered on standard output; a board's door gives
// --dropfile PATH, --applications DIR and --cp437, with which it runs too;
// anything else is a mistake, said on standard error with exit status 2.
// Options come before operands as getopt_long permutes them: they are read
// in order, the first of --help and --version ends the reading, a long one
// may be shortened while it names one option, its value is given after "="
// or as the next argument, a later one of the same name wins, and "--"
// ends them. Pure: the terminal device hands the arguments in before it
// touches the terminal, and writes out what comes back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the command line asks for. Unless run, the program writes the two
// texts as they are and ends with exit_code.
struct CommandLineAnswer {
    bool run = true;
    std::string standard_output;
    std::string standard_error;
    int exit_code = 0;
    // What a run is given: the board's drop file (--dropfile), the folder
    // each application is kept in as a file of its own (--applications),
    // and a terminal that shows code page 437 (--cp437).
    std::optional<std::string> drop_file;
    std::optional<std::string> applications_folder;
    bool code_page_437 = false;
};

constexpr int command_line_mistake_exit_code = 2;

// argv[0] is the program's name, as main has it; argc may be 0.
CommandLineAnswer answer_command_line(int argc, const char* const* argv);

// An argument as a message quotes it: in single quotes, its printable
// characters as they are, every other byte as a backslash and three octal
// digits, so that no argument can reach a terminal as a control code.
std::string quoted_argument(std::string_view argument);

// What --help and --version print.
std::string help_text();
std::string version_text();
