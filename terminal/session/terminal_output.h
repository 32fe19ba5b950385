// What goes to the terminal: the console's frames through the writer into
// the output queue (output_queue.h), and the queue to the terminal as it
// takes it. While bytes are pending a present only notes its frame; the
// newest one goes out once they are gone. A terminal too small for the
// screen is asked to grow (size_request.h) and gets the size notice in the
// screen's place until it is large enough. What a fault sends follows what
// the program has changed of the terminal.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "console/console_frame.h"
#include "terminal/colour_mode.h"
#include "terminal/output/terminal_writer.h"
#include "terminal/tty/terminal_tty.h"

// The queue's room, reserved once.
void output_start();
// The colours cells are sent in from now on; what a fault sends follows.
void output_choose_colours(ColourMode mode, const WriterOptions& options);
// The screen to show from now on.
void output_set_frame(const ConsoleFrame& frame);
// The terminal's size; true when it differs from the one before.
bool output_take_size(TerminalSize size);
// Whether the screen is shown, rather than the size notice.
bool output_screen_shown();
// A terminal too small for the screen is asked to grow; true when asked.
bool output_ask_for_room();
// Asked to grow and not grown yet.
bool output_awaits_room();

// Bytes that must go out whatever is pending (the questions at start-up, a
// palette set back), after what is queued.
void output_add(std::string_view bytes);
// The terminal is asked for its status after what is queued; its answer
// tells the window how far the terminal has come.
void output_request_status();
bool output_pending();
// As much of the queue as the terminal takes now.
void output_send_pending_bytes();
// That, then the frame noted meanwhile once the bytes have gone.
void output_send_pending();
// The newest screen goes out now, unless bytes are still pending or the
// link is full (flow_window.h): then it waits for them to go.
void output_show_newest();

// The pace of the link, from the terminal's answers: after each frame the
// terminal is asked for its status (writer_request_status); `count` more
// answers to it have come.
void output_answered(int count);
// When a frame waiting for the link may go without another answer; none
// when no frame waits, or it waits for an answer.
std::optional<std::chrono::steady_clock::time_point> output_next_chance();
// The waiting frame goes if it may now.
void output_send_when_due();
// The terminal was left meanwhile (a stop): the answers still to come are
// not waited for.
void output_forget_answers();
// How long an answer has taken lately, at most (flow_answer_time); none
// before the first.
std::optional<std::chrono::milliseconds> output_answer_time();
// When the answers still to come should be in, where the terminal answers
// and some are to come; none otherwise.
std::optional<std::chrono::steady_clock::time_point> output_answered_by();
// What the terminal said of its palette and cursor, come late.
void output_take_options(const WriterOptions& options);
// The colours change while the program runs (palette mode found late):
// the next present draws every cell again in them.
void output_change_colours(ColourMode mode, const WriterOptions& options);
// The terminal's contents are lost (resized, resumed): cleared and drawn
// again whole.
void output_draw_everything_again();
// The bell, after what the frame shows.
void output_ring_bell();

// The hand-back: the last screen and the terminal's own state after it,
// then the message line, queued to go as one diff of what was sent, nothing
// waiting for the link before it; frames wait meanwhile. Where the terminal
// answers, a status request last, so that the answers still to come can be
// waited for.
void output_hand_back(std::string_view message_line);
bool output_handing_back();
// What the terminal did not take in time thrown away, any sequence it cut
// short cancelled, and the terminal's own state queued once more.
void output_cut_short(std::string_view message_line);
// The hand-back is over, whatever is still to go thrown away when `drop`.
void output_handed_back(bool drop);
