// The PC colour text screen and keyboard, as the program sees them: an 80x25 cell
// buffer, a cursor, the current attribute, line input with echo, key polling and
// a millisecond delay. Every operation is checked at once; failures and Ctrl-Break
// end the program from here, so the device always hands its screen back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_frame.h"
#include "console/program_file.h"

// The visible cells. Writing here changes the screen at once and moves
// neither the cursor nor the attribute.
extern ScreenImage console_cells;

// The cells were just given `picture`, all of them: each is the picture's
// until a write changes its character or attribute, a clear or a scroll.
void console_mark_picture(Picture picture);

// Sets the console up as a DOS prompt leaves it and starts the device,
// which takes what it needs from the arguments.
void console_start(int argc, char** argv);

void console_goto(int column, int row);  // off-screen positions are ignored
void console_set_foreground(Colour colour);
void console_set_background(Colour colour);
void console_clear();
void console_write(std::string_view text);
void console_write_line(std::string_view text = {});
std::string console_read_line();
// A wait that polls this after each round of an animation must keep nothing
// from one round to the next but what the screen shows: the scripted device
// skips the rounds that repeat the one before.
bool console_key_waiting();
std::uint8_t console_read_key();
void console_delay(int delay_ms);
void console_set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line);
// For a call of the program's own that a signal interrupted (EINTR): the
// device acts on the signal as at any console operation (draws again, stops
// with the terminal handed back, or ends the program); a Ctrl-Break still
// waits for the next write or key read. The caller then makes its call again.
void console_act_on_signals();
// For a file of the program's own, written without blocking, that has no
// room now (EAGAIN: a FIFO whose reader is slow): waits for room as the
// device waits for anything, acting meanwhile on signals and on the screen
// going away; a Ctrl-Break still waits for the next write or key read. The
// caller then makes its write again.
void console_wait_until_file_takes_more(const ProgramFile& file);

// "Runtime error NNN at LOCATION." on standard output, NNN the exit code.
[[noreturn]] void fatal_io_error(int code, std::string_view location);

// Every end of the program comes through here.
[[noreturn]] void console_end(int exit_code);

// What the console shows now, the frame a device is handed; its cursor and
// current attribute alone.
ConsoleFrame console_frame();
CursorState console_cursor();
Attribute console_attribute();
