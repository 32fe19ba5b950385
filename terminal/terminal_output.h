// What goes to the terminal: the console's frames through the writer into
// the output queue (output_queue.h), and the queue to the terminal as it
// takes it. While bytes are pending a present only notes its frame; the
// newest one goes out once they are gone. A terminal too small for the
// screen is asked to grow (size_request.h) and gets the size notice in the
// screen's place until it is large enough. What a fault sends follows what
// the program has changed of the terminal.
#pragma once

#include <string_view>

#include "console/console_frame.h"
#include "terminal/colour_mode.h"
#include "terminal/terminal_tty.h"
#include "terminal/terminal_writer.h"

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
bool output_pending();
// As much of the queue as the terminal takes now.
void output_send_pending_bytes();
// That, then the frame noted meanwhile once the bytes have gone.
void output_send_pending();
// The newest screen goes out now, unless bytes are still pending: then it
// waits for them to go.
void output_show_newest();
// The terminal's contents are lost (resized, resumed): cleared and drawn
// again whole.
void output_draw_everything_again();
// The bell, after what the frame shows.
void output_ring_bell();

// The hand-back: the last screen and the terminal's own state after it,
// then the message line, queued to go; frames wait meanwhile.
void output_hand_back(std::string_view message_line);
bool output_handing_back();
// What the terminal did not take in time thrown away, any sequence it cut
// short cancelled, and the terminal's own state queued once more.
void output_cut_short(std::string_view message_line);
// The hand-back is over, whatever is still to go thrown away when `drop`.
void output_handed_back(bool drop);
