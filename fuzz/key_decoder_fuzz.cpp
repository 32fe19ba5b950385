// Feeds arbitrary bytes to the key decoder, with the escape timeout firing
// where the input says, and stops at the first key code the PC's keyboard
// could not give or at a pending that grows past its bound.
//
// Input: the first byte chooses how often the timeout fires, and its lowest
// bit whether the terminal sends code page 437 rather than UTF-8; the rest
// is the byte stream. After it, a timeout and "abc" must give exactly "abc".

#include "terminal/input/key_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "tests/support/key_decoding.h"
#include "tests/support/random_streams.h"

namespace {

constexpr std::size_t pending_bound = 64;

void check(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "key decoder: %s\n", what);
    std::abort();
}

// At most two keys, each a character code or 0 and a scan code the PC has.
void check_key(const KeyDecoder& decoder, const DecodedKey& key)
{
    static const std::set<int> known = pc_scan_codes();
    check(key.count <= 4, "more than four codes");
    check(decoder.pending.size() <= pending_bound, "pending past its bound");
    check(!decoder.swallowing || !decoder.pending.empty(), "swallowing with nothing pending");
    check(!key.joins_last_key || (key.count == 0 && key.byte_count == 1), "a byte that joins a key is a key");
    for (std::uint8_t index = 0; index < key.count; ++index) {
        if (key.codes[index] != 0)
            continue;
        ++index;
        check(index < key.count && known.count(key.codes[index]) != 0, "0 without a scan code");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // 0 never times out in the stream; otherwise about once in that many bytes.
    const std::uint32_t timeout_period = data[0];
    // Seeded from the input, it decides after which bytes the timeout fires.
    XorShift32 random{0x9E3779B9u ^ timeout_period};
    KeyDecoder decoder;
    decoder.code_page_437 = (data[0] & 1) != 0;
    for (std::size_t index = 1; index < size; ++index) {
        check_key(decoder, decoder_feed(decoder, data[index]));
        if (timeout_period != 0 && random.below(timeout_period) == 0) {
            const DecodedKey key = decoder_timeout(decoder);
            check(key.count <= 2, "timeout gave more than one key");
            check_key(decoder, key);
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
