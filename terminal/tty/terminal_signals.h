// The device's signals. Handlers only set flags and write a byte to a
// self-pipe, which every wait watches; the flags are taken and acted on
// between waits (wait_loop.h): Ctrl-C (SIGINT) is the PC's Ctrl-Break;
// SIGTERM, SIGHUP, SIGQUIT and every other signal that would end the
// process end the program with 128 + the signal's number; Ctrl-Z stops it
// with the terminal handed back; SIGWINCH draws again when the size has
// changed.
//
// A fault (SIGSEGV, SIGABRT ... or one sent as if it were) cannot go
// through the end routine: the program may be broken. Its handler puts the
// terminal's modes back, writes the end the writer prepared for it (the
// same end as every other, see writer_fault_end) and dies of the signal.
#pragma once

#include <cstddef>
#include <string_view>

// The self-pipe; false when there is none.
bool signals_open_wake_pipe();
void install_signal_handlers();
// The read end of the self-pipe, readable after any signal.
int signals_wake_fd();
// The wake-up bytes read, so that the next wait sleeps again.
void signals_drain_wake_pipe();

// The first signal that ends the program, 0 while none came.
int end_signal_noted();
// Each true when its signal came (once or more) since it was last taken.
bool take_stop_request();
bool take_continued();
bool take_resize();
// Stops the process as SIGTSTP does by default, until SIGCONT.
void stop_until_continued();

// Most bytes a fault writes: the writer's end, with the palette of a
// terminal in palette mode given back (16 entries as it named them).
inline constexpr std::size_t fault_end_capacity = 2048;
// What a fault writes from now on. The handler reads only what is ready:
// a new end is copied aside first, and takes over once whole. An end
// longer than the capacity leaves the one before in place.
void set_fault_end(std::string_view bytes);
