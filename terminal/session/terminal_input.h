// What the terminal sends: the answers to the device's questions and to the
// request after each frame picked out (terminal_answers.h), whenever they
// come, and told to the output and the questions; the rest through the key
// decoder into the console's keyboard queue, the bytes of each key kept
// (unread_keys.h) so that keys the program leaves unread go back to the
// terminal at the end. Bytes are taken as they come (during delays too), so
// what one read brings came together.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "terminal/input/terminal_answers.h"

// The escape timeout (ESCDELAY) and the room the answers' keys need.
void input_start();
// One read of what the terminal has sent; the number of bytes read. A
// terminal gone ends the program.
std::size_t input_read();
// Whatever the terminal has sent by now goes through the decoder, without
// waiting, as much as the console's queue has room for.
void input_take_waiting();
// False once so many keys wait that the rest is left with the terminal,
// which then holds back the sender: a flood during a fade cannot fill the
// memory.
bool input_has_room();
// Keys pushed since the console's queue was last empty.
bool input_keys_pushed();
// Only while the console's queue is empty: every key pushed before has
// been read.
void input_forget_keys_read();
// When a key cut short (a lone Esc) or bytes held as the start of an
// answer are to be taken as they stand; none while nothing is held.
std::optional<std::chrono::steady_clock::time_point> input_cut_short_deadline();
// Once that time has passed with nothing more come, they are.
void input_end_key_cut_short();
// The keys and bytes held, and the terminal's unread input, thrown away.
void input_discard();
// The keys the program left unread back into the terminal's input as if
// typed again: whole keys only, those the terminal still holds after them,
// in the order typed, as many as its input queue takes. For a normal end
// only.
void input_put_back_unread();

// A round of questions has gone out: it is awaited until the last of its
// answers, the device attributes, has come.
void input_await_answers();
bool input_awaiting_answers();
// The answers so far.
AnswerScanner& input_answers();
