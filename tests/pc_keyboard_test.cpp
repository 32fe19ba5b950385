// The PC's key vocabulary against the codes its enhanced keyboard BIOS
// gives, written out key by key.
#include "console/pc_keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A character code, or 0 and a scan code as two_code; 0 and 0: no key.
struct Codes {
    // With both fields defaulting to 0, a table entry such as {27} is character 27 without a scan
    // code.
    int character = 0;
    int scan_code = 0;
};

// Keys without a character arrive as two codes, a 0 first and then the scan code. Up is 0 and 72.
constexpr Codes two_code(int scan_code)
{
    return {0, scan_code};
}

// For combinations the BIOS gives no code for, such as Ctrl with 1.
constexpr Codes none{};

// Keys are compared as text so that a failure prints both codes: Esc reads "27,0", Up reads
// "0,72", and a key that does not exist reads "no key".
std::string shown(PcKey key)
{
    return key.exists() ? std::to_string(key.character) + "," + std::to_string(key.scan_code) : "no key";
}

// Goes through PcKey, so the expected and the actual side are formatted by the same function and
// "no key" is decided by the same exists().
std::string shown(Codes codes)
{
    return shown(PcKey{static_cast<std::uint8_t>(codes.character), static_cast<std::uint8_t>(codes.scan_code)});
}

// One row for a key: what it gives alone and with each single modifier. Combined modifiers need no
// columns, as they resolve to one of these.
struct NamedKeyCase {
    const char* name;
    NamedKey key;
    Codes plain, shift, ctrl, alt;
};

// The codes are spelled out because they follow no single rule. F1 to F10 run in step, F1 giving
// 59, 84, 94 and 104, while F11 and F12 lie apart at 133 to 140. The cursor keys ignore Shift, and
// Tab gives a character alone but a scan code with Shift. The two Enter keys differ only with Alt,
// 28 against 166.
const std::vector<NamedKeyCase> named_cases = {
    {"Up", NamedKey::up, two_code(72), two_code(72), two_code(141), two_code(152)},
    {"Down", NamedKey::down, two_code(80), two_code(80), two_code(145), two_code(160)},
    {"Left", NamedKey::left, two_code(75), two_code(75), two_code(115), two_code(155)},
    {"Right", NamedKey::right, two_code(77), two_code(77), two_code(116), two_code(157)},
    {"Home", NamedKey::home, two_code(71), two_code(71), two_code(119), two_code(151)},
    {"End", NamedKey::end, two_code(79), two_code(79), two_code(117), two_code(159)},
    {"PgUp", NamedKey::page_up, two_code(73), two_code(73), two_code(132), two_code(153)},
    {"PgDn", NamedKey::page_down, two_code(81), two_code(81), two_code(118), two_code(161)},
    {"Ins", NamedKey::insert, two_code(82), two_code(82), two_code(146), two_code(162)},
    {"Del", NamedKey::del, two_code(83), two_code(83), two_code(147), two_code(163)},
    {"F1", NamedKey::f1, two_code(59), two_code(84), two_code(94), two_code(104)},
    {"F2", NamedKey::f2, two_code(60), two_code(85), two_code(95), two_code(105)},
    {"F3", NamedKey::f3, two_code(61), two_code(86), two_code(96), two_code(106)},
    {"F4", NamedKey::f4, two_code(62), two_code(87), two_code(97), two_code(107)},
    {"F5", NamedKey::f5, two_code(63), two_code(88), two_code(98), two_code(108)},
    {"F6", NamedKey::f6, two_code(64), two_code(89), two_code(99), two_code(109)},
    {"F7", NamedKey::f7, two_code(65), two_code(90), two_code(100), two_code(110)},
    {"F8", NamedKey::f8, two_code(66), two_code(91), two_code(101), two_code(111)},
    {"F9", NamedKey::f9, two_code(67), two_code(92), two_code(102), two_code(112)},
    {"F10", NamedKey::f10, two_code(68), two_code(93), two_code(103), two_code(113)},
    {"F11", NamedKey::f11, two_code(133), two_code(135), two_code(137), two_code(139)},
    {"F12", NamedKey::f12, two_code(134), two_code(136), two_code(138), two_code(140)},
    {"Esc", NamedKey::esc, {27}, {27}, {27}, two_code(1)},
    {"Backspace", NamedKey::backspace, {8}, {8}, {127}, two_code(14)},
    {"Tab", NamedKey::tab, {9}, two_code(15), two_code(148), two_code(165)},
    {"Enter", NamedKey::enter, {13}, {13}, {10}, two_code(28)},
    {"keypad Enter", NamedKey::keypad_enter, {13}, {13}, {10}, two_code(166)},
    {"keypad /", NamedKey::keypad_slash, {'/'}, {'/'}, two_code(149), two_code(164)},
    {"keypad *", NamedKey::keypad_star, {'*'}, {'*'}, two_code(150), two_code(55)},
    {"keypad -", NamedKey::keypad_minus, {'-'}, {'-'}, two_code(142), two_code(74)},
    {"keypad +", NamedKey::keypad_plus, {'+'}, {'+'}, two_code(144), two_code(78)},
};

TEST(PcKeyboard, NamedKeysGiveTheBiosCodesForEachModifier)
{
    // A key added to the vocabulary fails here until it has a row in the table. The assertion
    // stops the test, since a table of the wrong length would leave keys unchecked.
    ASSERT_EQ(named_cases.size(), static_cast<std::size_t>(named_key_count)) << "a named key without its case";
    for (const NamedKeyCase& key_case : named_cases) {
        SCOPED_TRACE(key_case.name);
        EXPECT_EQ(shown(pc_key(key_case.key, {})), shown(key_case.plain));
        // The modifiers stand in the order Shift, Ctrl, Alt; mixing up two of them would compare
        // against the wrong column.
        EXPECT_EQ(shown(pc_key(key_case.key, {true, false, false})), shown(key_case.shift));
        EXPECT_EQ(shown(pc_key(key_case.key, {false, true, false})), shown(key_case.ctrl));
        EXPECT_EQ(shown(pc_key(key_case.key, {false, false, true})), shown(key_case.alt));
        // The BIOS looks at Alt first, then Ctrl, then Shift.
        EXPECT_EQ(shown(pc_key(key_case.key, {true, true, true})), shown(key_case.alt));
        // Ctrl wins over Shift: Shift+Ctrl+F1 gives 94, the code of Ctrl+F1, not 84.
        EXPECT_EQ(shown(pc_key(key_case.key, {true, true, false})), shown(key_case.ctrl));
    }
}

// The character is the one that was typed, which may already be the shifted one of its key. '!' is
// therefore looked up as the key of '1': Alt gives 120 for both, but without modifiers '!' stays
// '!'.
struct CharacterCase {
    char character;
    Codes plain, shift, ctrl, alt;
};

// Letters in alphabetical order, so that the scan codes are not those of
// the rows the vocabulary is built from.
const std::vector<CharacterCase> character_cases = {
    {'a', {'a'}, {'A'}, {1}, two_code(30)},   {'b', {'b'}, {'B'}, {2}, two_code(48)},
    {'c', {'c'}, {'C'}, {3}, two_code(46)},   {'d', {'d'}, {'D'}, {4}, two_code(32)},
    {'e', {'e'}, {'E'}, {5}, two_code(18)},   {'f', {'f'}, {'F'}, {6}, two_code(33)},
    {'g', {'g'}, {'G'}, {7}, two_code(34)},   {'h', {'h'}, {'H'}, {8}, two_code(35)},
    {'i', {'i'}, {'I'}, {9}, two_code(23)},   {'j', {'j'}, {'J'}, {10}, two_code(36)},
    {'k', {'k'}, {'K'}, {11}, two_code(37)},  {'l', {'l'}, {'L'}, {12}, two_code(38)},
    {'m', {'m'}, {'M'}, {13}, two_code(50)},  {'n', {'n'}, {'N'}, {14}, two_code(49)},
    {'o', {'o'}, {'O'}, {15}, two_code(24)},  {'p', {'p'}, {'P'}, {16}, two_code(25)},
    {'q', {'q'}, {'Q'}, {17}, two_code(16)},  {'r', {'r'}, {'R'}, {18}, two_code(19)},
    {'s', {'s'}, {'S'}, {19}, two_code(31)},  {'t', {'t'}, {'T'}, {20}, two_code(20)},
    {'u', {'u'}, {'U'}, {21}, two_code(22)},  {'v', {'v'}, {'V'}, {22}, two_code(47)},
    {'w', {'w'}, {'W'}, {23}, two_code(17)},  {'x', {'x'}, {'X'}, {24}, two_code(45)},
    {'y', {'y'}, {'Y'}, {25}, two_code(21)},  {'z', {'z'}, {'Z'}, {26}, two_code(44)},
    {'Q', {'Q'}, {'Q'}, {17}, two_code(16)},  // typed shifted: the same key
    {'1', {'1'}, {'!'}, none, two_code(120)}, {'2', {'2'}, {'@'}, two_code(3), two_code(121)},
    {'3', {'3'}, {'#'}, none, two_code(122)}, {'4', {'4'}, {'$'}, none, two_code(123)},
    {'5', {'5'}, {'%'}, none, two_code(124)}, {'6', {'6'}, {'^'}, {30}, two_code(125)},
    {'7', {'7'}, {'&'}, none, two_code(126)}, {'8', {'8'}, {'*'}, none, two_code(127)},
    {'9', {'9'}, {'('}, none, two_code(128)}, {'0', {'0'}, {')'}, none, two_code(129)},
    {'-', {'-'}, {'_'}, {31}, two_code(130)}, {'=', {'='}, {'+'}, none, two_code(131)},
    {'!', {'!'}, {'!'}, none, two_code(120)}, {'_', {'_'}, {'_'}, {31}, two_code(130)},
    {'[', {'['}, {'{'}, {27}, two_code(26)},  {']', {']'}, {'}'}, {29}, two_code(27)},
    {';', {';'}, {':'}, none, two_code(39)},  {'\'', {'\''}, {'"'}, none, two_code(40)},
    {'`', {'`'}, {'~'}, none, two_code(41)},  {'\\', {'\\'}, {'|'}, {28}, two_code(43)},
    {',', {','}, {'<'}, none, two_code(51)},  {'.', {'.'}, {'>'}, none, two_code(52)},
    {'/', {'/'}, {'?'}, none, two_code(53)},  {' ', {' '}, {' '}, {' '}, {' '}},
    {'\x82', {0x82}, {0x82}, none, none},  // é, as code page 437 has it
};

// Ctrl with a letter gives its place in the alphabet, so 'c' gives 3 and 'z' gives 26, in either
// case of the letter. Of the digits only 2 and 6 have a Ctrl code: 2 gives 0 and scan code 3, 6
// gives character 30. Space stays a space under each modifier. The code page character 0x82 passes
// through alone or with Shift and gives no key with Ctrl or Alt.
TEST(PcKeyboard, CharacterKeysGiveTheBiosCodesForEachModifier)
{
    for (const CharacterCase& key_case : character_cases) {
        // Named by number, since 0x82 alone is not valid UTF-8 and would not print legibly.
        SCOPED_TRACE(std::string("character ") + std::to_string(static_cast<unsigned char>(key_case.character)));
        // Where char is signed, '\x82' is negative; the cast makes it 130, the value the
        // vocabulary is asked for.
        const auto character = static_cast<std::uint8_t>(key_case.character);
        EXPECT_EQ(shown(pc_character_key(character, {})), shown(key_case.plain));
        EXPECT_EQ(shown(pc_character_key(character, {true, false, false})), shown(key_case.shift));
        EXPECT_EQ(shown(pc_character_key(character, {false, true, false})), shown(key_case.ctrl));
        EXPECT_EQ(shown(pc_character_key(character, {false, false, true})), shown(key_case.alt));
        // The same precedence as for the named keys: with the three held together 'a' gives its
        // Alt code, 0 and 30.
        EXPECT_EQ(shown(pc_character_key(character, {true, true, true})), shown(key_case.alt));
        // Ctrl+Shift+'a' must give 1, not 'A'. For '1' it must give no key: Ctrl decides even
        // where it has no code, and Shift's '!' is not used instead.
        EXPECT_EQ(shown(pc_character_key(character, {true, true, false})), shown(key_case.ctrl));
    }
}

}  // namespace
