// vaqapp's own command line, read as programs on a GNU system read theirs.
// The program takes no arguments: without any it runs; --help (-h) and
// --version (-V) are answered on standard output; anything else is a
// mistake, said on standard error with exit status 2. Options come before
// operands as getopt_long permutes them: the first option decides, a long
// one may be shortened while it names one option, and "--" ends them.
// Pure: the terminal device hands the arguments in before it touches the
// terminal, and writes out what comes back.
#pragma once

#include <string>

// What the command line asks for. Unless run, the program writes the two
// texts as they are and ends with exit_code.
struct CommandLineAnswer {
    bool run = true;
    std::string standard_output;
    std::string standard_error;
    int exit_code = 0;
};

constexpr int command_line_mistake_exit_code = 2;

// argv[0] is the program's name, as main has it; argc may be 0.
CommandLineAnswer answer_command_line(int argc, const char* const* argv);

// What --help and --version print.
std::string help_text();
std::string version_text();
