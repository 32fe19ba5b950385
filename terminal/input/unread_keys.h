// Which bytes from the terminal made which key pushed into the console's
// keyboard queue, so that the keys the program leaves unread go back to the
// terminal at the end, as they were typed, for whatever reads it next.
// Pure: the device notes every byte it feeds the key decoder and what the
// decoder made of it, and asks at the end which bytes to hand back.
//
// Only whole keys go back: never the bytes of what made no key (a report,
// a sequence the PC has no key for, one cut short or abandoned), nor the
// start of a key not yet complete. What is kept is bounded: the bytes of
// the keys pushed since the console's queue was last empty (a key's bytes
// are a few dozen at most, and the device stops reading while thousands
// of keys wait), and the last bytes fed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "terminal/input/key_decoder.h"

struct PushedKey {
    std::size_t byte_count = 0;
    std::size_t code_count = 0;  // key codes it put in the console's queue
};

struct UnreadKeys {
    // The bytes of the keys pushed since the console's queue was last
    // empty, and how many bytes and codes each key took.
    std::string pushed_bytes;
    std::vector<PushedKey> pushed_keys;
    // The last bytes fed: those the decoder holds are at its end.
    std::string recent_bytes;
};

// A byte fed to the decoder.
void note_key_byte(UnreadKeys& keys, char byte);
// What the decoder made of it, or of a timeout (key.count 0: no key), and
// how many bytes it holds after it (decoder_held_bytes). A byte that joins
// the last key (the LF of CR LF) goes back with that key.
void note_decoded(UnreadKeys& keys, const DecodedKey& key, std::size_t bytes_held);
// The console's queue is empty: every key pushed before has been read.
void forget_keys_read(UnreadKeys& keys);
// The input is thrown away, a key begun with it.
void forget_every_key(UnreadKeys& keys);
// Keys pushed since the console's queue was last empty.
std::size_t keys_pushed(const UnreadKeys& keys);
// The bytes to hand back when the console's queue holds `codes_left` codes:
// those of the last keys pushed that are wholly among them, in the order
// typed, as many whole keys as `most_bytes` holds.
std::string bytes_to_hand_back(const UnreadKeys& keys, std::size_t codes_left, std::size_t most_bytes);
