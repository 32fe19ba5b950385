#include "terminal/input/console_shift_state.h"

#include <array>

namespace {

// The kernel's modifier bits (KG_SHIFT, KG_ALTGR, KG_CTRL, KG_ALT,
// KG_SHIFTL, KG_SHIFTR, KG_CTRLL, KG_CTRLR), as masks.
constexpr std::uint8_t shift_bits = 1 | 16 | 32;
constexpr std::uint8_t ctrl_bits = 4 | 64 | 128;
constexpr std::uint8_t alt_bits = 2 | 8;

constexpr std::array<NamedKey, 10> cursor_and_editing_keys = {
    NamedKey::up,  NamedKey::down,    NamedKey::left,      NamedKey::right,  NamedKey::home,
    NamedKey::end, NamedKey::page_up, NamedKey::page_down, NamedKey::insert, NamedKey::del,
};

bool any_held(Modifiers modifiers)
{
    return modifiers.shift || modifiers.ctrl || modifiers.alt;
}

// Whether the bytes, fed to a decoder with nothing pending, make exactly
// one key, complete at the last byte, and leave nothing pending.
bool makes_one_key(std::string_view bytes)
{
    KeyDecoder trial{};
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const DecodedKey key = decoder_feed(trial, static_cast<std::uint8_t>(bytes[index]));
        if (key.count > 0)
            return index + 1 == bytes.size() && decoder_held_bytes(trial) == 0;
    }
    return false;
}

// The key whose plain codes a scan code is, among those the state gives
// modifiers to; whether it is an F-key.
struct PlainKey {
    NamedKey key = NamedKey::up;
    bool function_key = false;
};

std::optional<PlainKey> plain_key_of(std::uint8_t scan_code)
{
    for (const NamedKey key : cursor_and_editing_keys)
        if (key_forms(key).plain == two_code_key(scan_code))
            return PlainKey{key, false};
    for (int number = 1; number <= 12; ++number)
        if (key_forms(function_key(number)).plain == two_code_key(scan_code))
            return PlainKey{function_key(number), true};
    return std::nullopt;
}

}  // namespace

Modifiers shift_state_modifiers(std::uint8_t shift_state)
{
    return Modifiers{(shift_state & shift_bits) != 0, (shift_state & ctrl_bits) != 0, (shift_state & alt_bits) != 0};
}

Modifiers read_held_modifiers(const KeyDecoder& decoder, std::string_view bytes,
                              std::optional<std::uint8_t> shift_state)
{
    // Only bytes held count: after a CR the decoder waits for an LF but holds none.
    if (!shift_state || decoder_held_bytes(decoder) > 0 || !makes_one_key(bytes))
        return {};
    return shift_state_modifiers(*shift_state);
}

DecodedKey with_held_modifiers(const DecodedKey& key, Modifiers held)
{
    // One key of two codes: 0 and its scan code.
    if (!any_held(held) || key.count != 2 || key.codes[0] != 0)
        return key;
    const std::optional<PlainKey> plain = plain_key_of(key.codes[1]);
    if (!plain)
        return key;
    const Modifiers given = plain->function_key ? Modifiers{false, held.ctrl, held.alt} : held;
    const PcKey pc = pc_key(plain->key, given);
    if (pc.character != 0 || pc.scan_code == 0)  // every form of these keys has two codes
        return key;
    DecodedKey result = key;  // made of the same bytes
    result.codes[1] = pc.scan_code;
    return result;
}
