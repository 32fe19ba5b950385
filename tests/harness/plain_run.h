// A program run without a terminal on standard input, standard output or
// both, for the tests of what it does then.
#pragma once

#include <string>
#include <vector>

#include "tests/harness/pty_job.h"

struct PlainRun {
    ExitStatus status{};
    std::string standard_output;  // with what reached the terminal, where one was given
    std::string standard_error;
};

// In a 24-bit xterm's environment, with the arguments given after the
// program's name: standard input from /dev/null where it is no terminal,
// standard output to a pipe where it is none; standard error always to a
// pipe.
PlainRun run_without_terminal(const std::string& program, const std::string& working_directory, bool stdin_is_terminal,
                              bool stdout_is_terminal, int timeout_ms, const std::vector<std::string>& arguments = {});

// Standard input and output both one end of a socket, as a board that hands
// a door its connection's handle starts it; what the program writes there
// is its standard output.
PlainRun run_on_a_socket(const std::string& program, const std::string& working_directory, int timeout_ms,
                         const std::vector<std::string>& arguments = {});
