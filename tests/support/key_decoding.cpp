/*
 * Feeds byte strings to a key decoder and gathers the codes it yields, and prepares bytes and scan
 * codes for comparison. The decoder belongs to the caller and keeps its state between calls, so a
 * sequence may be split over several of them.
 */
#include "tests/support/key_decoding.h"

#include <cstdio>

#include "terminal/input/console_shift_state.h"

void append_codes(std::vector<int>& codes, const DecodedKey& key)
{
    // A byte that completes no key has a count of 0 and adds nothing.
    for (int index = 0; index < key.count; ++index)
        codes.push_back(key.codes[index]);
}

void decode_into(std::vector<int>& codes, std::string_view bytes, KeyDecoder& decoder)
{
    for (const char byte : bytes)
        append_codes(codes, decoder_feed(decoder, static_cast<std::uint8_t>(byte)));
}

void decode_console_read(std::vector<int>& codes, std::string_view bytes, std::optional<std::uint8_t> shift_state,
                         KeyDecoder& decoder)
{
    // Worked out once from the whole read, before the decoder is fed its first byte, then applied
    // to the result of every byte.
    const Modifiers held = read_held_modifiers(decoder, bytes, shift_state);
    for (const char byte : bytes)
        append_codes(codes, with_held_modifiers(decoder_feed(decoder, static_cast<std::uint8_t>(byte)), held));
}

std::string shown_bytes(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        // Where char is signed, a byte such as 0xE9 would be negative and print as more than two
        // hex digits.
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7F) {
            text += byte;
            continue;
        }
        char escaped[8] = {};
        std::snprintf(escaped, sizeof escaped, "\\x%02X", value);
        text += escaped;
    }
    return text;
}

std::set<int> pc_scan_codes()
{
    std::set<int> scan_codes;
    auto add = [&scan_codes](PcKey key) {
        // Keys with a character are no scan codes here, and a form with both parts 0 holds no key
        // at all.
        if (key.character == 0 && key.scan_code != 0)
            scan_codes.insert(key.scan_code);
    };
    for (int index = 0; index < named_key_count; ++index) {
        const KeyForms& forms = key_forms(static_cast<NamedKey>(index));
        for (const PcKey key : {forms.plain, forms.shift, forms.ctrl, forms.alt})
            add(key);
    }
    for (const MainBlockKey& key : main_block_keys()) {
        add(key.ctrl);
        add(key.alt);
    }
    return scan_codes;
}
