// vaqapp as a board's door: what the command line says of the board
// (--dropfile, --applications, --cp437) made ready before the terminal is
// touched, so that a door set up wrongly says so on standard error and
// ends at once, before an applicant has typed anything.
#pragma once

#include <optional>
#include <string>

#include "console/application_place.h"
#include "terminal/command_line.h"
#include "terminal/drop_file.h"

// A drop file that cannot be read or makes no sense, a folder of
// applications that is none or takes no file, or a socket for a terminal.
inline constexpr int door_mistake_exit_code = 2;

struct DoorStart {
    // When not empty, the line for standard error; the program ends with
    // door_mistake_exit_code.
    std::string problem;
    std::optional<DropFile> drop_file;
    // Where the applications go: the folder and what the drop file says of
    // the caller, for their names.
    ApplicationPlace place;
};

// Reads the drop file and looks at the folder the command line gives.
DoorStart start_door(const CommandLineAnswer& command_line);

// Whether the terminal is taken for the PC's, showing and sending code
// page 437: asked for with --cp437, or a drop file that says ANSI.
bool door_asks_for_code_page_437(const CommandLineAnswer& command_line, const DoorStart& door);

// What a door whose standard input or output is a socket is told.
std::string socket_door_message();
