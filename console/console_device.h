// The seam between the emulated console and the device that shows it, one
// device a program, chosen at link time. It goes one way: the console hands
// the device frames through the device_ calls; the device hands the console
// keys and Ctrl-Breaks through the console_ calls here, and never reads the
// console's inside.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/console_frame.h"
#include "console/program_file.h"

// A key code arrives in the keyboard queue (a key without a character is
// pushed as 0, then its scan code).
void console_push_key(std::uint8_t code);
// The key codes waiting in the keyboard queue, oldest first.
std::vector<std::uint8_t> console_waiting_keys();
// Ctrl-Break: only noted here; the console acts on it at its next write or
// key read. Safe to call from a signal handler.
void console_note_break();
bool console_break_noted();
// The device ends the program (a signal, its screen gone): the console's
// one way out, as for the program itself (text_console.h).
[[noreturn]] void console_end(int exit_code);

// --- implemented by each device ---

// The console has started and shows `frame`.
void device_start(int argc, char** argv, const ConsoleFrame& frame);
// Shows the frame: what the console shows now. Signals that came meanwhile
// are acted on first (console_act_on_signals relies on this).
void device_present(const ConsoleFrame& frame);
// True when a key waits now, never waiting for one: keys the device can
// make of what it holds (a terminal's bytes) are pushed with
// console_push_key first, and what makes no key is no key waiting.
bool device_key_available();
// Waits until a key has been pushed with console_push_key or a break noted.
void device_fetch_key();
void device_delay(int delay_ms);
// Waits until the program's own file takes more bytes, or until something
// else the device acts on came meanwhile (a signal, output to send); the
// device ends the program if its screen has gone, as in any wait. The
// caller then writes again.
void device_wait_until_file_takes_more(const ProgramFile& file);
// Rings the bell, after what the frame shows.
void device_bell(const ConsoleFrame& frame);
// Keys the device holds that the program has not read are thrown away.
void device_discard_input();
// Ends the process with exit_code, `frame` the last screen. message_line,
// when not empty, is the fatal error line for standard output.
[[noreturn]] void device_finish(const ConsoleFrame& frame, int exit_code, std::string_view message_line);
