// Every wait of the terminal device, and what is acted on in each. A wait
// sleeps in ppoll on the signals' self-pipe, the terminal's input (when it
// is watched) and the terminal's room for pending output; whatever woke it,
// it acts on all that is ready in the same round: the signals noted, the
// output, a terminal that has gone (hang-up, end of file, an I/O error),
// which ends the program as a SIGHUP would, whatever the wait.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

// One round of every wait: until a signal, input (when watched), room for
// pending output, room in the program's own file `room_fd` (when one is
// given), or the deadline (none: no deadline). True when the terminal has
// input.
bool wait_round(std::optional<std::chrono::steady_clock::time_point> deadline, bool watch_input, int room_fd = -1);
// The signals noted since the last look: an ending signal ends the
// program, Ctrl-Z stops it with the terminal handed back, a continue after
// a stop that was not ours or a change of size draws everything again.
void act_on_signals();

// Sends a round of questions, after a status request whose answer gives
// the round trip, and waits for their answers until the last of them has
// come or the time is up: 300 ms, or the answer time the round trip gives
// (flow_answer_time) where that is longer. True when they came. Keys typed
// meanwhile are kept in order; answers that come later are still picked out.
bool ask_terminal(std::string_view questions);
// The same round, sent without waiting for it.
void send_questions(std::string_view questions);

// A terminal too small for the screen is asked to grow; wait_for_room then
// gives it as long as a round of answers has to do so, so that the screen
// rather than the size notice comes first where it does.
void ask_for_room();
void wait_for_room();

// The program's delays, each on from where the last one ended, so that the
// time spent drawing between delays is absorbed rather than added; keys go
// into the keyboard queue as typed meanwhile, like the PC's, while the
// screen shows (behind the size notice they wait with the terminal).
void delay_on_timeline(int delay_ms);
// Waiting for a person: the next delay starts afresh.
void stop_timeline();

// The last screen and the terminal's own state after it, on any link: what
// the terminal does not take in time is thrown away, any sequence it cuts
// short cancelled, and the reset sent again.
void hand_back_terminal(std::string_view message_line);
