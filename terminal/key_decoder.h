// Turns the bytes a terminal sends into PC key codes. Pure: fed bytes and
// timeouts, it never touches a file descriptor.
//
// Printable characters arrive as their code page 437 codes (UTF-8 in, a
// character without a code page 437 glyph dropped), Enter as 13, Backspace
// (127 or 8) as 8, Tab as 9, other control bytes as themselves, a lone Esc
// as 27, and the cursor, editing and function keys as 0 then the scan code.
// Every other sequence is swallowed whole. Any byte stream is safe: broken
// UTF-8 is dropped and the byte that broke it decoded afresh, and pending
// never holds more than 64 bytes however long a sequence runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/pc_keyboard.h"

struct KeyDecoder {
    std::string pending;  // bytes of an unfinished character or sequence
    bool swallowing = false;  // inside an over-long sequence, waiting for its end
};

// Two codes are either 0 and a scan code, or Esc (27) and the key of the
// byte after it (ESC then an ordinary byte, as Alt sends it). Codes are to
// be queued in order, codes[0] first.
struct DecodedKey {
    std::uint8_t count = 0;  // 0: nothing complete yet; 1 or 2 codes
    std::uint8_t codes[2] = {0, 0};
};

// Feeds one byte.
DecodedKey decoder_feed(KeyDecoder& decoder, std::uint8_t byte);
// Nothing more came within the escape timeout: a lone Esc becomes 27, a
// cut-off sequence or character is dropped. The decoder is empty after it.
DecodedKey decoder_timeout(KeyDecoder& decoder);
// True while bytes wait for the rest of their character or sequence.
bool decoder_busy(const KeyDecoder& decoder);
