#include "terminal/session/terminal_input.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console_device.h"
#include "terminal/input/console_shift_state.h"
#include "terminal/input/key_decoder.h"
#include "terminal/input/unread_keys.h"
#include "terminal/session/colour_questions.h"
#include "terminal/session/terminal_output.h"
#include "terminal/tty/terminal_tty.h"

namespace {

using Clock = std::chrono::steady_clock;

// Most bytes taken from the terminal in one look at it, so that a flood of
// input cannot keep the program from its screen; and most keys queued
// before the rest is left with the terminal.
constexpr std::size_t max_input_at_once = 4096;
constexpr std::size_t max_keys_queued = 4096;
// Most bytes taken at the end for handing back: far more than the
// terminal's queues hold of what was typed; more is a flood.
constexpr std::size_t max_input_at_end = 128 * 1024;

KeyDecoder decoder{};
Clock::time_point last_byte_at{};
// A lone Esc is told from the start of a sequence by nothing following it
// within this time; ESCDELAY sets it in milliseconds, as for ncurses.
std::chrono::milliseconds escape_timeout{default_escape_timeout_ms};
UnreadKeys unread{};
AnswerScanner answers{};
std::string answer_keys;          // what one read held besides answers
int attribute_answers_asked = 0;  // each round of questions ends with one

// The decoder's keys into the console's queue, in order.
void push_keys(const DecodedKey& key)
{
    for (std::uint8_t i = 0; i < key.count; ++i)
        console_push_key(key.codes[i]);
    note_decoded(unread, key, decoder_held_bytes(decoder));
}

// `held`: the modifiers the Linux console's shift state gives the keys
// (console_shift_state.h); none elsewhere.
void feed_keys(std::string_view bytes, Modifiers held = {})
{
    for (const char byte : bytes) {
        note_key_byte(unread, byte);
        push_keys(with_held_modifiers(decoder_feed(decoder, static_cast<std::uint8_t>(byte)), held));
    }
}

// The keys of one read, with the shift state read right after it.
void feed_read_keys(std::string_view bytes, std::optional<std::uint8_t> shift_state)
{
    feed_keys(bytes, read_held_modifiers(decoder, bytes, shift_state));
}

// A key cut short longer than the escape timeout ago is taken as it
// stands: a lone Esc is Esc. So are bytes held as the start of an answer
// that nothing followed, whether answers are awaited or not: they are keys
// after all, in their place among the others.
void end_key_cut_short()
{
    if (Clock::now() < last_byte_at + escape_timeout)
        return;
    if (holds_bytes(answers)) {
        answer_keys.clear();
        release_held(answers, answer_keys);
        feed_keys(answer_keys);
    }
    if (decoder_busy(decoder))
        push_keys(decoder_timeout(decoder));
}

// The pace of the link follows the status answers; a round of questions
// whose last answer has come may be followed by the next.
void act_on_answers(int status_answers, bool attributes_came)
{
    if (status_answers > 0)
        output_answered(status_answers);
    if (attributes_came && !input_awaiting_answers())
        questions_answered();
}

}  // namespace

void input_start()
{
    answer_keys.reserve(512);
    escape_timeout = std::chrono::milliseconds(escape_timeout_ms(std::getenv("ESCDELAY")));
}

// Answers are taken out of whatever comes, as the terminal answers each
// frame's request (flow_window.h); the rest is keys.
std::size_t input_read()
{
    static char buffer[256];
    const std::size_t count = tty_read(buffer, sizeof buffer);
    if (count == 0) {
        end_if_terminal_gone();
        return 0;
    }
    // As soon after the key as the program can: the modifiers held now.
    const std::optional<std::uint8_t> shift_state = tty_console_shift_state();
    last_byte_at = Clock::now();
    const std::string_view got(buffer, count);
    const int status_answers = answers.status_answers;
    const int attribute_answers = answers.attribute_answers;
    answer_keys.clear();
    scan_answers(answers, got, answer_keys);
    // A key that came with an answer, or after bytes held from before, did
    // not come alone.
    feed_read_keys(answer_keys, answer_keys == got ? shift_state : std::nullopt);
    act_on_answers(answers.status_answers - status_answers, answers.attribute_answers != attribute_answers);
    return count;
}

void input_take_waiting()
{
    end_key_cut_short();
    for (std::size_t taken = 0; taken < max_input_at_once && input_has_room() && !tty_gone() && tty_input_waiting();) {
        const std::size_t bytes = input_read();
        if (bytes == 0)
            break;
        taken += bytes;
    }
    end_key_cut_short();
}

bool input_has_room()
{
    return keys_pushed(unread) < max_keys_queued;
}

bool input_keys_pushed()
{
    return keys_pushed(unread) > 0;
}

void input_forget_keys_read()
{
    forget_keys_read(unread);
}

std::optional<Clock::time_point> input_cut_short_deadline()
{
    if (decoder_busy(decoder) || holds_bytes(answers))
        return last_byte_at + escape_timeout;
    return std::nullopt;
}

void input_discard()
{
    tty_flush_input();
    decoder = KeyDecoder{};
    forget_every_key(unread);
    drop_held(answers);
}

// What the terminal still holds was typed after every key the program
// took: it is taken too, so that the keys go back in the order typed, as
// many as the terminal's input queue takes.
void input_put_back_unread()
{
    for (std::size_t taken = 0; taken < max_input_at_end && !tty_gone() && tty_input_waiting();) {
        const std::size_t bytes = input_read();
        if (bytes == 0)
            break;
        taken += bytes;
    }
    end_key_cut_short();
    tty_put_back(bytes_to_hand_back(unread, console_waiting_keys().size(), tty_input_queue_size));
}

void input_end_key_cut_short()
{
    end_key_cut_short();
}

void input_await_answers()
{
    ++attribute_answers_asked;
}

bool input_awaiting_answers()
{
    return answers.attribute_answers < attribute_answers_asked;
}

AnswerScanner& input_answers()
{
    return answers;
}
