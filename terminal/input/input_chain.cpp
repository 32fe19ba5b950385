#include "terminal/input/input_chain.h"

#include "terminal/input/console_shift_state.h"

namespace {

// The decoder's keys, in order, each noted with the bytes that made it.
void push_keys(InputChain& chain, const DecodedKey& key)
{
    for (std::uint8_t i = 0; i < key.count; ++i)
        chain.keys += static_cast<char>(key.codes[i]);
    note_decoded(chain.unread, key, decoder_held_bytes(chain.decoder));
}

// `held`: the modifiers the Linux console's shift state gives the keys;
// none elsewhere.
void feed_keys(InputChain& chain, std::string_view bytes, Modifiers held = {})
{
    for (const char byte : bytes) {
        note_key_byte(chain.unread, byte);
        push_keys(chain, with_held_modifiers(decoder_feed(chain.decoder, static_cast<std::uint8_t>(byte)), held));
    }
}

}  // namespace

void chain_start(InputChain& chain, std::chrono::milliseconds escape_timeout)
{
    chain = InputChain{};
    chain.escape_timeout = escape_timeout;
    chain.keys.reserve(512);
    chain.answer_keys.reserve(512);
}

// Answers are taken out of whatever comes, as the terminal answers each
// frame's request; the rest is keys.
AnswersCame chain_feed(InputChain& chain, std::string_view bytes, std::optional<std::uint8_t> shift_state,
                       InputTime now)
{
    chain.last_byte_at = now;
    const int status_answers = chain.answers.status_answers;
    const int attribute_answers = chain.answers.attribute_answers;
    chain.answer_keys.clear();
    scan_answers(chain.answers, bytes, chain.answer_keys);
    // A key that came with an answer, or after bytes held from before, did
    // not come alone.
    const std::optional<std::uint8_t> own_state = chain.answer_keys == bytes ? shift_state : std::nullopt;
    feed_keys(chain, chain.answer_keys, read_held_modifiers(chain.decoder, chain.answer_keys, own_state));
    return {chain.answers.status_answers - status_answers, chain.answers.attribute_answers != attribute_answers};
}

void chain_end_cut_short(InputChain& chain, InputTime now)
{
    if (now < chain.last_byte_at + chain.escape_timeout)
        return;
    if (holds_bytes(chain.answers)) {
        chain.answer_keys.clear();
        release_held(chain.answers, chain.answer_keys);
        feed_keys(chain, chain.answer_keys);
    }
    if (decoder_busy(chain.decoder))
        push_keys(chain, decoder_timeout(chain.decoder));
}

std::optional<InputTime> chain_cut_short_deadline(const InputChain& chain)
{
    if (decoder_busy(chain.decoder) || holds_bytes(chain.answers))
        return chain.last_byte_at + chain.escape_timeout;
    return std::nullopt;
}

std::string_view chain_keys(const InputChain& chain)
{
    return chain.keys;
}

void chain_keys_taken(InputChain& chain)
{
    chain.keys.clear();
}

std::size_t chain_keys_pushed(const InputChain& chain)
{
    return keys_pushed(chain.unread);
}

bool chain_has_room(const InputChain& chain)
{
    return keys_pushed(chain.unread) < most_keys_queued;
}

void chain_forget_keys_read(InputChain& chain)
{
    forget_keys_read(chain.unread);
}

void chain_discard(InputChain& chain)
{
    const bool code_page_437 = chain.decoder.code_page_437;  // the terminal's, not the input's
    chain.decoder = KeyDecoder{};
    chain.decoder.code_page_437 = code_page_437;
    forget_every_key(chain.unread);
    drop_held(chain.answers);
    chain.keys.clear();
}

std::string chain_bytes_to_hand_back(const InputChain& chain, std::size_t codes_left, std::size_t most_bytes)
{
    return bytes_to_hand_back(chain.unread, codes_left, most_bytes);
}
