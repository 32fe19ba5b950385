// Everything the terminal sends, as one chain: its answers to the device's
// questions and to the status request after each frame picked out
// (terminal_answers.h) whenever they come; the rest through the key decoder
// (key_decoder.h), with the Linux console's shift state for keys that came
// alone (console_shift_state.h), into PC key codes; and the bytes of each
// key kept (unread_keys.h), so that keys the program leaves unread go back
// to the terminal at the end. Bytes are taken as they come, so what one
// read brings came together.
//
// Pure: fed reads and the time, it hands back key codes and what the
// answers said; the device pushes the codes into the console's keyboard
// queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/input/key_decoder.h"
#include "terminal/input/terminal_answers.h"
#include "terminal/input/unread_keys.h"

using InputTime = std::chrono::steady_clock::time_point;

struct InputChain {
    KeyDecoder decoder{};
    AnswerScanner answers{};
    UnreadKeys unread{};
    InputTime last_byte_at{};
    // A lone Esc is told from the start of a sequence by nothing following
    // it within this time; ESCDELAY sets it in milliseconds, as for ncurses.
    std::chrono::milliseconds escape_timeout{default_escape_timeout_ms};
    std::string keys;         // key codes made and not yet taken by the device
    std::string answer_keys;  // scratch: what one read held besides answers
};

// What one read's answers said.
struct AnswersCame {
    int status_answers = 0;        // answers to the request after a frame
    bool attributes_came = false;  // a device attributes answer: a round of questions is over
};

// Most keys queued before the rest is left with the terminal, which then
// holds back the sender: a flood during a fade cannot fill the memory.
inline constexpr std::size_t most_keys_queued = 4096;

void chain_start(InputChain& chain, std::chrono::milliseconds escape_timeout);
// One read's bytes, the console's shift state read right after it (none
// but on the Linux console).
AnswersCame chain_feed(InputChain& chain, std::string_view bytes, std::optional<std::uint8_t> shift_state,
                       InputTime now);
// A key cut short longer than the escape timeout ago is taken as it stands:
// a lone Esc is Esc. So are bytes held as the start of an answer that
// nothing followed: they are keys after all, in their place.
void chain_end_cut_short(InputChain& chain, InputTime now);
// When that is due; none while nothing is held.
std::optional<InputTime> chain_cut_short_deadline(const InputChain& chain);
// The key codes made and not yet taken, oldest first; then taken.
std::string_view chain_keys(const InputChain& chain);
void chain_keys_taken(InputChain& chain);
// Keys pushed since the console's queue was last empty, and whether more
// may be taken from the terminal.
std::size_t chain_keys_pushed(const InputChain& chain);
bool chain_has_room(const InputChain& chain);
// The console's queue is empty: every key pushed before has been read.
void chain_forget_keys_read(InputChain& chain);
// The keys and bytes held thrown away, with the terminal's unread input.
void chain_discard(InputChain& chain);
// The keys to hand back when the console's queue holds `codes_left` codes:
// whole keys only, in the order typed, at most `most_bytes`.
std::string chain_bytes_to_hand_back(const InputChain& chain, std::size_t codes_left, std::size_t most_bytes);
