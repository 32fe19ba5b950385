// The seam between the emulated console and what shows it: the terminal
// device (vaqapp) or the scripted device (vaqapp_script), chosen at link
// time. The console calls the device_ functions; devices read the console's
// state and hand it keys and Ctrl-Breaks through the console_ functions here.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text_console.h"

struct CursorState {
    int column = 1;
    int row = 1;
    std::uint8_t start_line = 6;
    std::uint8_t end_line = 7;
    bool shown() const { return start_line != 0x26; }
};

CursorState console_cursor();
Attribute console_attribute();

// A key code arrives in the keyboard queue (a key without a character is
// pushed as 0, then its scan code).
void console_push_key(std::uint8_t code);
// The key codes waiting in the keyboard queue, oldest first.
std::vector<std::uint8_t> console_waiting_keys();
// Ctrl-Break: only noted here; the console acts on it at its next write or
// key read. Safe to call from a signal handler.
void console_note_break();
bool console_break_noted();

// --- implemented by each device ---

void device_start(int argc, char** argv);
// Shows what changed on the screen since the last call.
void device_present();
// True when a key could be read now, consuming nothing.
bool device_key_available();
// Waits until a key has been pushed with console_push_key or a break noted.
void device_fetch_key();
void device_delay(int delay_ms);
void device_bell();
// Keys the device holds that the program has not read are thrown away.
void device_discard_input();
// Ends the process with exit_code. message_line, when not empty, is the
// fatal error line for standard output.
[[noreturn]] void device_finish(int exit_code, std::string_view message_line);
