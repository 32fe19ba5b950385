// Deterministic random streams for tests, fuzz targets and the bench: one
// generator, and the byte and key streams made with it. The same seed gives
// the same stream on every machine, so a failure can be replayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Marsaglia's xorshift: 32 bits of state, never seeded with 0.
struct XorShift32 {
    std::uint32_t state = 0x2545F491u;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // 0 .. limit - 1; limit > 0.
    std::uint32_t below(std::uint32_t limit) { return next() % limit; }
};

// A byte for the key decoder: half of them from the bytes that begin and
// build sequences (ESC, '[', 'O', digits, finals, UTF-8 leads), so that it
// reaches its deeper states often; the rest uniformly random.
std::uint8_t decoder_stress_byte(XorShift32& random);

// Line noise as a terminal's keyboard side could send it: every byte value
// in a deterministic jumble, escape sequences cut off and run together, but
// none of the keys that are signals in a terminal (Ctrl-C, Ctrl-Z, Ctrl-\)
// and nothing that is Enter (CR, LF, or the keypad's SS3 M), so that the
// noise stays inside one answer.
std::string line_noise(std::size_t length);

// Well-formed sequences a terminal may send that are no key of the
// program's, or keys without a character (ignored by the line editor): CSI
// with any parameters, OSC and DCS strings, SS3 keys, mouse reports. Left
// out are the CSI forms that name characters: kitty's CSI ... u and
// modifyOtherKeys' CSI 27 ; ... ~.
std::string sequences_without_characters(int count);
