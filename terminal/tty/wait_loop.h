// The device's one loop, and its one session (terminal_session.h). Every
// wait sleeps in ppoll on the signals' self-pipe, the terminal's input
// (when it is watched) and the terminal's room for pending output; whatever
// woke it, it acts on all that is ready in the same round: the signals
// noted, the bytes read, the output the terminal takes, a terminal that has
// gone (hang-up, end of file, an I/O error), which ends the program as a
// SIGHUP would, whatever the wait. Each event goes to the session with the
// time; what the session makes of it (bytes to write, keys, the fault's
// end) is carried out at once.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "console/console_frame.h"
#include "terminal/session/terminal_session.h"

// The device's session.
TerminalSession& device_session();
SessionTime time_now();

// What the session has made is carried out: its bytes written as far as
// the terminal takes them, its keys pushed into the console's queue, the
// fault's end handed to the signals' room.
void carry_out();

// One round of every wait: until a signal, input (when watched), room for
// pending output, room in the program's own file `room_fd` (when one is
// given), or the deadline (none: no deadline). True when the terminal has
// input.
bool wait_round(std::optional<SessionTime> deadline, bool watch_input, int room_fd = -1);
// The signals noted since the last look: an ending signal ends the
// program, Ctrl-Z stops it with the terminal handed back, a continue after
// a stop that was not ours or a change of size draws everything again.
void act_on_signals();

// The session started, its questions and the terminal's growing waited for
// as long as the session says, then the screen drawn whole.
void start_session(const SessionStart& start, const ConsoleFrame& frame);

// Whatever the terminal has sent by now goes through the session, without
// waiting, as much as the console's queue has room for.
void take_waiting_input();
// The keys and bytes held, and the terminal's unread input, thrown away.
void discard_input();
// The keys the program left unread back into the terminal's input as if
// typed again: whole keys only, those the terminal still holds after them,
// in the order typed, as many as its input queue takes. For a normal end
// only.
void put_back_unread_keys();

// The program's delays, each on from where the last one ended, so that the
// time spent drawing between delays is absorbed rather than added; keys go
// into the keyboard queue as typed meanwhile, like the PC's, while the
// screen shows (behind the size notice they wait with the terminal).
void delay_on_timeline(int delay_ms);
// Waiting for a person: the next delay starts afresh.
void stop_timeline();

// The last screen and the terminal's own state after it, on any link: what
// the terminal does not take in time is thrown away, any sequence it cuts
// short cancelled, and the reset sent again; then the answers still to
// come are waited for.
void hand_back_terminal(std::string_view message_line);
