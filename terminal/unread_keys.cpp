/*
 * Remembers which typed bytes made which key codes, so that keys left unread can be turned back
 * into their bytes.
 */
#include "terminal/unread_keys.h"

void note_key_byte(UnreadKeys& keys, char byte)
{
    keys.bytes_of_next_key.push_back(byte);
}

void note_decoded(UnreadKeys& keys, std::size_t code_count, bool decoder_idle)
{
    if (code_count == 0) {
        // While the decoder is not idle the bytes stay, to be counted with the key they may yet
        // complete.
        if (decoder_idle)
            keys.bytes_of_next_key.clear();
        return;
    }
    keys.pushed_bytes += keys.bytes_of_next_key;
    keys.pushed_keys.push_back({keys.bytes_of_next_key.size(), code_count});
    keys.bytes_of_next_key.clear();
}

void forget_keys_read(UnreadKeys& keys)
{
    keys.pushed_bytes.clear();
    keys.pushed_keys.clear();
}

void forget_every_key(UnreadKeys& keys)
{
    keys.bytes_of_next_key.clear();
    forget_keys_read(keys);
}

std::size_t keys_pushed(const UnreadKeys& keys)
{
    return keys.pushed_keys.size();
}

std::string bytes_to_hand_back(const UnreadKeys& keys, std::size_t codes_left)
{
    std::size_t from = keys.pushed_bytes.size();
    for (std::size_t index = keys.pushed_keys.size(); index > 0; --index) {
        const PushedKey& key = keys.pushed_keys[index - 1];
        // Newest key first, whole keys only: with 1 code left, a key of 2 codes ends the walk and
        // its bytes stay out.
        if (key.code_count > codes_left)
            break;
        codes_left -= key.code_count;
        from -= key.byte_count;
    }
    return keys.pushed_bytes.substr(from) + keys.bytes_of_next_key;
}
