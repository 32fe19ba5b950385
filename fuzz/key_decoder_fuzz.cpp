// Feeds arbitrary bytes to the key decoder, with the escape timeout firing
// where the input says, and stops at the first key code a keyboard could not
// give or at a pending that grows past its bound.
//
// Input: the first byte chooses how often the timeout fires; the rest is
// the byte stream. After it, a timeout and "abc" must give exactly "abc".

#include "terminal/key_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t pending_bound = 64;

void check(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "key decoder: %s\n", what);
    std::abort();
}

bool is_scan_code(std::uint8_t code)
{
    for (const std::uint8_t allowed : {scan::home, scan::up, scan::page_up, scan::left, scan::right, scan::end,
                                       scan::down, scan::page_down, scan::insert, scan::del, scan::f11, scan::f12})
        if (code == allowed)
            return true;
    return code >= scan::f1 && code < scan::f1 + 10;
}

void check_key(const KeyDecoder& decoder, const DecodedKey& key)
{
    check(key.count <= 2, "more than two codes");
    check(decoder.pending.size() <= pending_bound, "pending past its bound");
    check(!decoder.swallowing || !decoder.pending.empty(), "swallowing with nothing pending");
    if (key.count == 0)
        return;
    check(key.codes[0] != 127, "code 127");
    if (key.codes[0] == 0) {
        check(key.count == 2 && is_scan_code(key.codes[1]), "0 without a scan code");
        return;
    }
    if (key.count == 2)
        check(key.codes[0] == 27 && key.codes[1] != 0 && key.codes[1] != 127, "a bad pair of codes");
}

// A deterministic xorshift generator, seeded from the input, that decides
// after which bytes the timeout fires.
std::uint32_t next(std::uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // 0 never times out in the stream; otherwise about once in that many bytes.
    const std::uint32_t timeout_period = data[0];
    std::uint32_t state = 0x9E3779B9u ^ timeout_period;
    KeyDecoder decoder;
    for (std::size_t index = 1; index < size; ++index) {
        check_key(decoder, decoder_feed(decoder, data[index]));
        if (timeout_period != 0 && next(state) % timeout_period == 0) {
            const DecodedKey key = decoder_timeout(decoder);
            check(key.count == 0 || (key.count == 1 && key.codes[0] == 27), "timeout gave more than Esc");
            check(!decoder_busy(decoder), "busy after a timeout");
        }
    }
    decoder_timeout(decoder);
    check(!decoder_busy(decoder) && !decoder.swallowing, "busy after a timeout");
    for (const char expected : {'a', 'b', 'c'}) {
        const DecodedKey key = decoder_feed(decoder, static_cast<std::uint8_t>(expected));
        check(key.count == 1 && key.codes[0] == expected, "a key after garbage was lost");
    }
    return 0;
}
