/*
 * Works out which character or scan code a key gives under the held modifiers, from two tables
 * built at compile time. Named keys are indexed by their enum value in named_keys; keys that type
 * a character are searched for in main_block. pc_key and pc_character_key both test Alt, then
 * Ctrl, then Shift, and the first one held decides. The tables are constants, so the references
 * and pointers handed out stay valid for the whole run.
 */
#include "console/pc_keyboard.h"

#include <string_view>

namespace {

constexpr PcKey two(std::uint8_t scan_code)
{
    return two_code_key(scan_code);
}

constexpr PcKey one(std::uint8_t character)
{
    return character_key(character);
}

// Shift gives the cursor and editing keys their plain codes.
constexpr KeyForms editing_key(std::uint8_t plain, std::uint8_t ctrl, std::uint8_t alt)
{
    return {two(plain), two(plain), two(ctrl), two(alt)};
}

constexpr KeyForms function_key_forms(std::uint8_t plain, std::uint8_t shift, std::uint8_t ctrl, std::uint8_t alt)
{
    return {two(plain), two(shift), two(ctrl), two(alt)};
}

constexpr std::uint8_t nth(std::uint8_t first, int index)
{
    return static_cast<std::uint8_t>(first + index);
}

// Builds the table that key_forms indexes. Slots start out as no key, so a NamedKey added to the
// enum without an entry here would give no key in any form.
constexpr std::array<KeyForms, named_key_count> build_named_keys()
{
    std::array<KeyForms, named_key_count> forms{};
    auto at = [&forms](NamedKey key) -> KeyForms& { return forms[static_cast<std::size_t>(key)]; };
    at(NamedKey::up) = editing_key(scan::up, scan::ctrl_up, scan::alt_up);
    at(NamedKey::down) = editing_key(scan::down, scan::ctrl_down, scan::alt_down);
    at(NamedKey::left) = editing_key(scan::left, scan::ctrl_left, scan::alt_left);
    at(NamedKey::right) = editing_key(scan::right, scan::ctrl_right, scan::alt_right);
    at(NamedKey::home) = editing_key(scan::home, scan::ctrl_home, scan::alt_home);
    at(NamedKey::end) = editing_key(scan::end, scan::ctrl_end, scan::alt_end);
    at(NamedKey::page_up) = editing_key(scan::page_up, scan::ctrl_page_up, scan::alt_page_up);
    at(NamedKey::page_down) = editing_key(scan::page_down, scan::ctrl_page_down, scan::alt_page_down);
    at(NamedKey::insert) = editing_key(scan::insert, scan::ctrl_insert, scan::alt_insert);
    at(NamedKey::del) = editing_key(scan::del, scan::ctrl_del, scan::alt_del);
    // F1 to F10 have consecutive codes in each of the four groups: F3 is index 2, giving 61 plain,
    // 86 with Shift, 96 with Ctrl and 106 with Alt. F11 and F12 lie outside these runs and are set
    // one by one.
    for (int index = 0; index < 10; ++index)
        at(function_key(index + 1)) = function_key_forms(nth(scan::f1, index), nth(scan::shift_f1, index),
                                                         nth(scan::ctrl_f1, index), nth(scan::alt_f1, index));
    at(NamedKey::f11) = function_key_forms(scan::f11, scan::shift_f11, scan::ctrl_f11, scan::alt_f11);
    at(NamedKey::f12) = function_key_forms(scan::f12, scan::shift_f12, scan::ctrl_f12, scan::alt_f12);
    at(NamedKey::esc) = {one(code::esc), one(code::esc), one(code::esc), two(scan::alt_esc)};
    at(NamedKey::backspace) = {one(code::backspace), one(code::backspace), one(code::ctrl_backspace),
                               two(scan::alt_backspace)};
    // Only plain Tab is a character; its other forms are two-code keys. Enter differs: it stays 13
    // with Shift and becomes 10 with Ctrl.
    at(NamedKey::tab) = {one(code::tab), two(scan::shift_tab), two(scan::ctrl_tab), two(scan::alt_tab)};
    at(NamedKey::enter) = {one(code::enter), one(code::enter), one(code::ctrl_enter), two(scan::alt_enter)};
    at(NamedKey::keypad_enter) = {one(code::enter), one(code::enter), one(code::ctrl_enter),
                                  two(scan::alt_keypad_enter)};
    at(NamedKey::keypad_slash) = {one('/'), one('/'), two(scan::ctrl_keypad_slash), two(scan::alt_keypad_slash)};
    at(NamedKey::keypad_star) = {one('*'), one('*'), two(scan::ctrl_keypad_star), two(scan::alt_keypad_star)};
    at(NamedKey::keypad_minus) = {one('-'), one('-'), two(scan::ctrl_keypad_minus), two(scan::alt_keypad_minus)};
    at(NamedKey::keypad_plus) = {one('+'), one('+'), two(scan::ctrl_keypad_plus), two(scan::alt_keypad_plus)};
    return forms;
}

constexpr std::array<KeyForms, named_key_count> named_keys = build_named_keys();

// A row of letter keys: Ctrl gives the letter's control code, Alt its scan
// code (the scan codes run along the row).
constexpr void add_letter_row(std::array<MainBlockKey, 48>& keys, std::size_t& count, std::string_view letters,
                              std::uint8_t first_scan_code)
{
    // 'e' is index 2 of its row: Ctrl gives 'e' - 'a' + 1 = 5, Alt gives 16 + 2 = 18. The letters
    // must be lower case and in keyboard order for this to hold.
    for (std::size_t index = 0; index < letters.size(); ++index) {
        const auto letter = static_cast<std::uint8_t>(letters[index]);
        keys[count++] = {letter, static_cast<std::uint8_t>(letter - 'a' + 'A'),
                         one(static_cast<std::uint8_t>(letter - 'a' + 1)),
                         two(nth(first_scan_code, static_cast<int>(index)))};
    }
}

constexpr std::array<MainBlockKey, 48> build_main_block()
{
    // 12 digit-row keys, 26 letters and 10 others fill the 48 slots exactly. A slot left over
    // would hold 0 and match character 0 in main_block_key_of.
    std::array<MainBlockKey, 48> keys{};
    std::size_t count = 0;
    // The digit row: Alt+1..Alt+= have codes of their own, 120..131.
    constexpr std::string_view digits = "1234567890-=";
    constexpr std::string_view shifted_digits = "!@#$%^&*()_+";
    for (std::size_t index = 0; index < digits.size(); ++index)
        keys[count++] = {static_cast<std::uint8_t>(digits[index]), static_cast<std::uint8_t>(shifted_digits[index]),
                         no_pc_key, two(nth(scan::alt_1, static_cast<int>(index)))};
    // These indices are positions in the digit row: 1 is '2', 5 is '6' and 10 is '-'. They hold
    // only while that row is added first.
    keys[1].ctrl = two(scan::ctrl_2);  // Ctrl+2 is the NUL key
    keys[5].ctrl = one(30);            // Ctrl+6 is RS
    keys[10].ctrl = one(31);           // Ctrl+- is US
    add_letter_row(keys, count, "qwertyuiop", scan::alt_q);
    add_letter_row(keys, count, "asdfghjkl", scan::alt_a);
    add_letter_row(keys, count, "zxcvbnm", scan::alt_z);
    keys[count++] = {'`', '~', no_pc_key, two(scan::alt_backquote)};
    keys[count++] = {'[', '{', one(27), two(scan::alt_left_bracket)};
    keys[count++] = {']', '}', one(29), two(scan::alt_right_bracket)};
    keys[count++] = {';', ':', no_pc_key, two(scan::alt_semicolon)};
    keys[count++] = {'\'', '"', no_pc_key, two(scan::alt_quote)};
    keys[count++] = {'\\', '|', one(28), two(scan::alt_backslash)};
    keys[count++] = {',', '<', no_pc_key, two(scan::alt_comma)};
    keys[count++] = {'.', '>', no_pc_key, two(scan::alt_period)};
    keys[count++] = {'/', '?', no_pc_key, two(scan::alt_slash)};
    keys[count++] = {' ', ' ', one(' '), one(' ')};  // the space bar is a space with either
    return keys;
}

constexpr std::array<MainBlockKey, 48> main_block = build_main_block();

// A linear search that matches either character of a key, so '1' and '!' find the same one. Null
// for a character no key types, such as 128 to 255.
const MainBlockKey* main_block_key_of(std::uint8_t character)
{
    for (const MainBlockKey& key : main_block)
        if (key.plain == character || key.shifted == character)
            return &key;
    return nullptr;
}

}  // namespace

const KeyForms& key_forms(NamedKey key)
{
    return named_keys[static_cast<std::size_t>(key)];
}

const std::array<MainBlockKey, 48>& main_block_keys()
{
    return main_block;
}

// Modifiers do not combine: Ctrl+Shift+Tab returns the Ctrl form, scan code 148, not Shift's 15.
PcKey pc_key(NamedKey key, Modifiers modifiers)
{
    const KeyForms& forms = key_forms(key);
    if (modifiers.alt)
        return forms.alt;
    if (modifiers.ctrl)
        return forms.ctrl;
    return modifiers.shift ? forms.shift : forms.plain;
}

PcKey pc_character_key(std::uint8_t character, Modifiers modifiers)
{
    const MainBlockKey* key = main_block_key_of(character);
    // Without a key there is no shifted character to look up, so Shift alone leaves the character
    // as it is.
    if (key == nullptr)
        return modifiers.alt || modifiers.ctrl ? no_pc_key : one(character);
    if (modifiers.alt)
        return key->alt;
    if (modifiers.ctrl)
        return key->ctrl;
    // Without Shift the character comes back as given, not as the key's plain one: '!' stays '!'.
    // With Shift, '1' and '!' both give '!'.
    return one(modifiers.shift ? key->shifted : character);
}
