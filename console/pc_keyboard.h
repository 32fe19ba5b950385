// The PC's keys as its enhanced keyboard BIOS hands them to a program: a
// key with a character is its code page 437 code; a key without one is 0,
// then its scan code. Held modifiers change the codes: the BIOS looks at Alt
// first, then Ctrl, then Shift, so Ctrl+Alt+Up is Alt+Up and Ctrl+Shift+F1
// is Ctrl+F1. A combination the BIOS has no code for gives no key at all.
#pragma once

#include <array>
#include <cstdint>

// A key as the program reads it: a character code alone, or 0 and a scan
// code. Both 0: the PC has no such key.
struct PcKey {
    std::uint8_t character = 0;
    std::uint8_t scan_code = 0;
    constexpr bool exists() const { return character != 0 || scan_code != 0; }
    friend constexpr bool operator==(const PcKey&, const PcKey&) = default;
};

constexpr PcKey character_key(std::uint8_t character)
{
    return PcKey{character, 0};
}

constexpr PcKey two_code_key(std::uint8_t scan_code)
{
    return PcKey{0, scan_code};
}

inline constexpr PcKey no_pc_key{};

// Character codes of keys that are not printable characters.
namespace code {
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t tab = 9;
inline constexpr std::uint8_t ctrl_enter = 10;
inline constexpr std::uint8_t enter = 13;
inline constexpr std::uint8_t esc = 27;
inline constexpr std::uint8_t ctrl_backspace = 127;
}  // namespace code

// Scan codes of the two-code keys.
namespace scan {
inline constexpr std::uint8_t alt_esc = 1;
inline constexpr std::uint8_t ctrl_2 = 3;  // the NUL key, also Ctrl+@
inline constexpr std::uint8_t alt_backspace = 14;
inline constexpr std::uint8_t shift_tab = 15;
inline constexpr std::uint8_t alt_q = 16;  // Alt+Q W E R T Y U I O P are 16..25
inline constexpr std::uint8_t alt_left_bracket = 26;
inline constexpr std::uint8_t alt_right_bracket = 27;
inline constexpr std::uint8_t alt_enter = 28;
inline constexpr std::uint8_t alt_a = 30;  // Alt+A S D F G H J K L are 30..38
inline constexpr std::uint8_t alt_semicolon = 39;
inline constexpr std::uint8_t alt_quote = 40;
inline constexpr std::uint8_t alt_backquote = 41;
inline constexpr std::uint8_t alt_backslash = 43;
inline constexpr std::uint8_t alt_z = 44;  // Alt+Z X C V B N M are 44..50
inline constexpr std::uint8_t alt_comma = 51;
inline constexpr std::uint8_t alt_period = 52;
inline constexpr std::uint8_t alt_slash = 53;
inline constexpr std::uint8_t alt_keypad_star = 55;
inline constexpr std::uint8_t f1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t page_up = 73;
inline constexpr std::uint8_t alt_keypad_minus = 74;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t alt_keypad_plus = 78;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t page_down = 81;
inline constexpr std::uint8_t insert = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t shift_f1 = 84;  // Shift+F1..F10 are 84..93
inline constexpr std::uint8_t ctrl_f1 = 94;   // Ctrl+F1..F10 are 94..103
inline constexpr std::uint8_t alt_f1 = 104;   // Alt+F1..F10 are 104..113
inline constexpr std::uint8_t ctrl_left = 115;
inline constexpr std::uint8_t ctrl_right = 116;
inline constexpr std::uint8_t ctrl_end = 117;
inline constexpr std::uint8_t ctrl_page_down = 118;
inline constexpr std::uint8_t ctrl_home = 119;
inline constexpr std::uint8_t alt_1 = 120;  // Alt+1..9 are 120..128, Alt+0 129
inline constexpr std::uint8_t alt_minus = 130;
inline constexpr std::uint8_t alt_equals = 131;
inline constexpr std::uint8_t ctrl_page_up = 132;
inline constexpr std::uint8_t f11 = 133;
inline constexpr std::uint8_t f12 = 134;
inline constexpr std::uint8_t shift_f11 = 135;
inline constexpr std::uint8_t shift_f12 = 136;
inline constexpr std::uint8_t ctrl_f11 = 137;
inline constexpr std::uint8_t ctrl_f12 = 138;
inline constexpr std::uint8_t alt_f11 = 139;
inline constexpr std::uint8_t alt_f12 = 140;
inline constexpr std::uint8_t ctrl_up = 141;
inline constexpr std::uint8_t ctrl_keypad_minus = 142;
inline constexpr std::uint8_t ctrl_keypad_plus = 144;
inline constexpr std::uint8_t ctrl_down = 145;
inline constexpr std::uint8_t ctrl_insert = 146;
inline constexpr std::uint8_t ctrl_del = 147;
inline constexpr std::uint8_t ctrl_tab = 148;
inline constexpr std::uint8_t ctrl_keypad_slash = 149;
inline constexpr std::uint8_t ctrl_keypad_star = 150;
inline constexpr std::uint8_t alt_home = 151;
inline constexpr std::uint8_t alt_up = 152;
inline constexpr std::uint8_t alt_page_up = 153;
inline constexpr std::uint8_t alt_left = 155;
inline constexpr std::uint8_t alt_right = 157;
inline constexpr std::uint8_t alt_end = 159;
inline constexpr std::uint8_t alt_down = 160;
inline constexpr std::uint8_t alt_page_down = 161;
inline constexpr std::uint8_t alt_insert = 162;
inline constexpr std::uint8_t alt_del = 163;
inline constexpr std::uint8_t alt_keypad_slash = 164;
inline constexpr std::uint8_t alt_tab = 165;
inline constexpr std::uint8_t alt_keypad_enter = 166;
}  // namespace scan

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// The keys whose codes are not those of a character of the main block.
/* clang-format off */  // the keys in their groups
enum class NamedKey : std::uint8_t {
    up, down, left, right, home, end, page_up, page_down, insert, del,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    esc, backspace, tab, enter,
    keypad_enter, keypad_slash, keypad_star, keypad_minus, keypad_plus,
};
// clang-format on

inline constexpr int named_key_count = static_cast<int>(NamedKey::keypad_plus) + 1;

constexpr NamedKey function_key(int number)  // 1..12
{
    return static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + number - 1);
}

// A named key's codes, plain and with each modifier held alone.
struct KeyForms {
    PcKey plain;
    PcKey shift;
    PcKey ctrl;
    PcKey alt;
};

// One key of the main block of the US keyboard the BIOS knows: the
// characters it types, and its codes with Ctrl and with Alt.
struct MainBlockKey {
    std::uint8_t plain = 0;
    std::uint8_t shifted = 0;
    PcKey ctrl;
    PcKey alt;
};

const KeyForms& key_forms(NamedKey key);
// The 47 character keys and the space bar.
const std::array<MainBlockKey, 48>& main_block_keys();

// What a named key gives with these modifiers held.
PcKey pc_key(NamedKey key, Modifiers modifiers);
// What the key typing `character` gives with these modifiers held. For
// a printable ASCII character the key is found on the US main block
// (typed plain or shifted: 'A' and 'a' are one key), and Shift gives its
// shifted character. Any other character (the code page 437 codes 128 to
// 255) is itself, and no key with Ctrl or Alt.
PcKey pc_character_key(std::uint8_t character, Modifiers modifiers);
