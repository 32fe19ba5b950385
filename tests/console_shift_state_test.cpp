#include "terminal/input/console_shift_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/key_decoding.h"

namespace {

// The kernel's shift state bits.
constexpr std::uint8_t shift = 1;
constexpr std::uint8_t altgr = 2;
constexpr std::uint8_t ctrl = 4;
constexpr std::uint8_t alt = 8;
constexpr std::uint8_t left_shift = 16;
constexpr std::uint8_t right_shift = 32;
constexpr std::uint8_t left_ctrl = 64;
constexpr std::uint8_t right_ctrl = 128;

struct StateCase {
    std::uint8_t state;
    bool shift;
    bool ctrl;
    bool alt;
};

TEST(ConsoleShiftState, EachModifierKeyIsItsModifier)
{
    /* clang-format off */  // one case a row
    const std::vector<StateCase> cases = {
        {0, false, false, false},
        {shift, true, false, false},
        {left_shift, true, false, false},
        {right_shift, true, false, false},
        {ctrl, false, true, false},
        {left_ctrl, false, true, false},
        {right_ctrl, false, true, false},
        {alt, false, false, true},
        {altgr, false, false, true},
        {shift | ctrl, true, true, false},
        {ctrl | alt, false, true, true},
        {shift | altgr, true, false, true},
        {0xFF, true, true, true},
    };
    // clang-format on
    for (const StateCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        const Modifiers modifiers = shift_state_modifiers(c.state);
        EXPECT_EQ(modifiers.shift, c.shift);
        EXPECT_EQ(modifiers.ctrl, c.ctrl);
        EXPECT_EQ(modifiers.alt, c.alt);
    }
}

using V = std::vector<int>;

V key(std::uint8_t scan_code)
{
    return {0, scan_code};
}

// One read of the console's bytes and the shift state read after it.
struct Read {
    std::string_view bytes;
    std::optional<std::uint8_t> state;
};

struct ConsoleCase {
    std::vector<Read> reads;
    V codes;
};

std::string shown(const std::vector<Read>& reads)
{
    std::string text;
    for (const Read& read : reads)
        text += "[" + shown_bytes(read.bytes) + " state " + (read.state ? std::to_string(*read.state) : "none") + "]";
    return text;
}

V decode(const std::vector<Read>& reads)
{
    KeyDecoder decoder;
    V codes;
    for (const Read& read : reads)
        decode_console_read(codes, read.bytes, read.state, decoder);
    EXPECT_EQ(decoder_held_bytes(decoder), 0u) << "the case ends inside a sequence";
    return codes;
}

void expect_cases(const std::vector<ConsoleCase>& cases)
{
    for (const ConsoleCase& c : cases) {
        SCOPED_TRACE(shown(c.reads));
        EXPECT_EQ(decode(c.reads), c.codes);
    }
}

// The Linux console's keymap sends these keys alike with and without the
// modifiers; the shift state gives them their own.
TEST(ConsoleShiftState, CursorAndEditingKeysGetTheModifiersHeld)
{
    expect_cases({
        {{{"\x1B[A", 0}}, key(scan::up)},
        {{{"\x1B[A", ctrl}}, key(scan::ctrl_up)},
        {{{"\x1B[B", ctrl}}, key(scan::ctrl_down)},
        {{{"\x1B[A", alt}}, key(scan::alt_up)},
        {{{"\x1B[B", altgr}}, key(scan::alt_down)},
        {{{"\x1B[A", right_ctrl}}, key(scan::ctrl_up)},
        {{{"\x1B[C", ctrl}}, key(scan::ctrl_right)},
        {{{"\x1B[D", alt}}, key(scan::alt_left)},
        {{{"\x1B[1~", ctrl}}, key(scan::ctrl_home)},
        {{{"\x1B[4~", alt}}, key(scan::alt_end)},
        {{{"\x1B[5~", ctrl}}, key(scan::ctrl_page_up)},
        {{{"\x1B[6~", alt}}, key(scan::alt_page_down)},
        {{{"\x1B[2~", ctrl}}, key(scan::ctrl_insert)},
        {{{"\x1B[3~", alt}}, key(scan::alt_del)},
        // Shift gives them their plain codes, as on a PC; Alt comes before
        // Ctrl, and Ctrl before Shift.
        {{{"\x1B[A", shift}}, key(scan::up)},
        {{{"\x1B[3~", left_shift}}, key(scan::del)},
        {{{"\x1B[A", ctrl | alt}}, key(scan::alt_up)},
        {{{"\x1B[B", shift | ctrl}}, key(scan::ctrl_down)},
        // Not the console: no state, the keys as sent.
        {{{"\x1B[A", std::nullopt}}, key(scan::up)},
        {{{"\x1B[5~", std::nullopt}}, key(scan::page_up)},
    });
}

// The keymap sends Ctrl+F1 as F1 and Shift+F1 as another F-key (the
// kernel's: F11); Alt+F1 switches consoles, but a keymap may send it as F1.
TEST(ConsoleShiftState, FunctionKeysGetCtrlAndAltButNotShift)
{
    expect_cases({
        {{{"\x1B[[A", ctrl}}, key(scan::ctrl_f1)},
        {{{"\x1B[[E", alt}}, key(scan::alt_f1 + 4)},
        {{{"\x1B[17~", ctrl}}, key(scan::ctrl_f1 + 5)},
        {{{"\x1B[21~", alt}}, key(scan::alt_f1 + 9)},
        {{{"\x1B[24~", ctrl}}, key(scan::ctrl_f12)},
        {{{"\x1B[23~", alt}}, key(scan::alt_f11)},
        {{{"\x1B[[A", shift}}, key(scan::f1)},
        {{{"\x1B[23~", shift}}, key(scan::f11)},  // the kernel's Shift+F1: not Shift+F11
        {{{"\x1B[[B", shift | ctrl}}, key(scan::ctrl_f1 + 1)},
    });
}

// Keys that came with modifiers of their own keep them; characters keep
// what the keymap made of them.
TEST(ConsoleShiftState, NoModifierIsGivenTwiceNorToACharacter)
{
    /* clang-format off */  // one case a row, a split literal on one line
    expect_cases({
        {{{"\x1B[25~", ctrl}}, key(scan::shift_f1 + 2)},  // Shift+F3 as the keymap sends it
        {{{"\x1B\x1B[A", ctrl}}, key(scan::alt_up)},      // Alt as an ESC before the key
        {{{"\x1B[1;5A", alt}}, key(scan::ctrl_up)},       // a modifier parameter
        {{{"a", ctrl}}, V{'a'}},
        {{{"A", shift}}, V{'A'}},
        {{{"\x01", ctrl}}, V{1}},
        {{{"\x1B" "a", alt}}, key(scan::alt_a)},
        {{{"\r", ctrl}}, V{13}},
        {{{"\t", ctrl}}, V{9}},
        {{{"\x7F", ctrl}}, V{8}},
        {{{" ", alt}}, V{' '}},
        {{{"\xC3\xA9", ctrl}}, V{0x82}},  // é
    });
    // clang-format on
}

// The state is what is held when it is read: only a key that came alone,
// and whole, has just been pressed. Keys that came together were typed
// ahead and are taken as sent.
TEST(ConsoleShiftState, OnlyAKeyThatCameAloneGetsTheState)
{
    expect_cases({
        {{{"\x1B[A\x1B[B", ctrl}}, V{0, scan::up, 0, scan::down}},
        {{{"x\x1B[A", ctrl}}, V{'x', 0, scan::up}},
        {{{"\x1B[Ax", alt}}, V{0, scan::up, 'x'}},
        {{{"\x1B[", ctrl}, {"A", ctrl}}, key(scan::up)},  // its bytes began in an earlier read
        // Each read with the state read after it.
        {{{"\x1B[A", ctrl}, {"\x1B[A", 0}, {"\x1B[B", ctrl}, {"\x1B[B", std::nullopt}},
         V{0, scan::ctrl_up, 0, scan::up, 0, scan::ctrl_down, 0, scan::down}},
        {{{"\x1B[A\x1B[A", ctrl}, {"\x1B[A", ctrl}}, V{0, scan::up, 0, scan::up, 0, scan::ctrl_up}},
    });
}

}  // namespace

// A key given the modifiers held is still made of the bytes that made it,
// so that it goes back to the shell as it was typed.
TEST(ConsoleShiftState, AKeyWithTheModifiersHeldKeepsItsBytes)
{
    for (const std::string_view bytes :
         {std::string_view("\x1B[A"), std::string_view("\x1B[5~"), std::string_view("\x1B[[A")}) {
        KeyDecoder decoder;
        DecodedKey key;
        for (const char byte : bytes)
            key = decoder_feed(decoder, static_cast<std::uint8_t>(byte));
        const DecodedKey held = with_held_modifiers(key, Modifiers{false, true, false});
        EXPECT_NE(held.codes[1], key.codes[1]) << shown_bytes(bytes);
        EXPECT_EQ(held.byte_count, bytes.size()) << shown_bytes(bytes);
        EXPECT_EQ(held.before_last_byte, false) << shown_bytes(bytes);
    }
}
