// Which bytes from the terminal made which key pushed into the console's
// keyboard queue, so that the keys the program leaves unread go back to the
// terminal at the end, as they were typed, for whatever reads it next.
// Pure: the device notes every byte it feeds the key decoder and what the
// decoder made of it, and asks at the end which bytes to hand back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PushedKey {
    std::size_t byte_count = 0;
    std::size_t code_count = 0;  // key codes it put in the console's queue
};

struct UnreadKeys {
    // The bytes of the keys pushed since the console's queue was last
    // empty, and how many bytes and codes each key took.
    std::string pushed_bytes;
    std::vector<PushedKey> pushed_keys;
    std::string bytes_of_next_key;  // fed to the decoder since it last made a key or went idle
};

// A byte fed to the decoder.
void note_key_byte(UnreadKeys& keys, char byte);
// What the decoder made of the bytes noted since its last key: a key of
// `code_count` codes, or none (0). Bytes that made no key are forgotten
// once the decoder is idle again; the bytes of a key are kept with it.
void note_decoded(UnreadKeys& keys, std::size_t code_count, bool decoder_idle);
// The console's queue is empty: every key pushed before has been read.
void forget_keys_read(UnreadKeys& keys);
// The input is thrown away, a key begun with it.
void forget_every_key(UnreadKeys& keys);
// Keys pushed since the console's queue was last empty.
std::size_t keys_pushed(const UnreadKeys& keys);
// The bytes to hand back when the console's queue holds `codes_left` codes:
// those of the last keys pushed that are wholly among them, then those of a
// key not yet complete.
std::string bytes_to_hand_back(const UnreadKeys& keys, std::size_t codes_left);
