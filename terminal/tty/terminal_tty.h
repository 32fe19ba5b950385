// The terminal itself: its modes (raw while the program has it, as the shell
// left them at every end), the description the program writes to, its size,
// whether it is the Linux console, its queues. Every termios and ioctl call
// of the device is here, and every read and write of the terminal.
//
// Output never blocks: the program writes to a description of the terminal
// of its own, opened without blocking; where the terminal's name cannot be
// opened, to standard output itself, made not blocking for as long as the
// program has the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "terminal/colour_mode.h"
#include "terminal/session/hand_back_grace.h"
#include "terminal/session/terminal_size.h"

// What the program was started on must be a terminal on standard input and
// output; its modes as the shell left them are kept. False when it is not.
bool tty_open();
// Whether standard input or output is a socket: a board that hands the
// program its connection's handle instead of a pseudo-terminal.
bool tty_given_a_socket();
// The description the program writes to (see above).
void tty_open_output();
// Standard error gets the line and the program ends (exit code 1): it
// cannot run where it was started.
[[noreturn]] void refuse_to_start(std::string_view line);

void tty_enter_raw_mode();
void tty_leave_raw_mode();

int tty_input_fd();
int tty_output_fd();
// Whether the terminal has sent something not read yet.
bool tty_input_waiting();
// One read of what the terminal has sent; 0 when nothing came. End of file
// or an error: the terminal has gone (tty_gone).
std::size_t tty_read(char* buffer, std::size_t size);
// As many of the bytes as the terminal takes now; 0 when it has no room
// (or a signal came). A write that fails otherwise (EIO, EPIPE, ENXIO:
// nobody reads it any more) leaves the terminal gone.
std::size_t tty_write(std::string_view bytes);
// Input not read yet thrown away; output the terminal has not taken yet
// thrown away.
void tty_flush_input();
void tty_flush_output();
// How many bytes written the terminal has not taken yet from the kernel's
// queue (0 where the system does not say).
std::size_t tty_output_queued();
// Bytes into the terminal's input as if typed, for whatever reads it next,
// after what it holds already. Some systems refuse it; there they are gone.
void tty_put_back(std::string_view bytes);
// The most the terminal's input queue takes: Linux's is 4,096 bytes, one
// kept free; what comes beyond it is dropped.
inline constexpr std::size_t tty_input_queue_size = 4095;

// The terminal's size now; a terminal that does not say is taken to be the
// size of the screen.
TerminalSize tty_size();
// What the environment says of the terminal (TERM, COLORTERM, STY), and
// whether the Linux console's own keyboard ioctl answers: the terminal is
// the console itself, not one that only says so in TERM.
TerminalEnvironment environment_of_terminal();
// Where the input is the Linux console's own keyboard, its shift state now
// (TIOCLINUX): the modifier keys held, as console_shift_state.h reads
// them. Nothing on any other terminal, through ssh, screen or tmux among
// them, and nothing where the console refuses to say (it tells only the
// program whose controlling terminal it is).
std::optional<std::uint8_t> tty_console_shift_state();

// The terminal hung up, reads end or writes fail: nothing more goes out.
bool tty_gone();
void tty_note_gone();
// The program hands the terminal back for good (device_finish).
void tty_note_ending();
bool tty_ending();
// A terminal gone ends the program as a hang-up would, unless it is
// already ending.
void end_if_terminal_gone();

// In a fault's signal handler, where nothing but async-signal-safe calls
// may be made: the modes as the shell left them, then `bytes` written,
// waiting for room for as long as the hand-back does (then what the
// terminal has not taken is thrown away and they are written again), then
// standard output's flags as the shell had them.
void tty_hand_back_in_handler(const char* bytes, std::size_t size);
