#include "terminal/input/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/key_decoding.h"
#include "tests/support/random_streams.h"

namespace {

// An input item equal to this stands for the escape timeout: nothing more
// came in time.
constexpr std::string_view timeout = "(timeout)";

struct KeyCase {
    std::vector<std::string_view> input;
    std::vector<int> codes;
};

// Feeds every item, collecting the codes in the order the device queues them.
std::vector<int> decode(const std::vector<std::string_view>& input, KeyDecoder& decoder)
{
    std::vector<int> codes;
    for (const std::string_view item : input) {
        if (item == timeout) {
            append_codes(codes, decoder_timeout(decoder));
            continue;
        }
        decode_into(codes, item, decoder);
    }
    return codes;
}

std::string shown(const std::vector<std::string_view>& input)
{
    std::string text;
    for (const std::string_view item : input)
        text += item == timeout ? std::string(" (timeout) ") : shown_bytes(item);
    return text;
}

// Key codes of a key without a character.
std::vector<int> key(std::uint8_t scan_code)
{
    return {0, scan_code};
}

constexpr std::uint8_t f(int number)
{
    return number == 11 ? scan::f11 : number == 12 ? scan::f12 : static_cast<std::uint8_t>(scan::f1 + number - 1);
}

using V = std::vector<int>;

/* clang-format off */  // one case a row, a split literal on one line
const std::vector<KeyCase> key_cases = {
    // printable and UTF-8
    {{"a"}, {'a'}},
    {{" ~"}, {' ', '~'}},
    {{"Hello!"}, {'H', 'e', 'l', 'l', 'o', '!'}},
    {{"\xC3\xA9"}, {130}},                    // é
    {{"\xC2\xBD"}, {171}},                    // ½
    {{"\xE2\x96\x91\xE2\x96\x88"}, {176, 219}},  // ░█
    {{"\xCE\xB1\xCF\x80"}, {224, 227}},       // απ
    {{"\xC2\xA0"}, {255}},                    // no-break space
    {{"\xE2\x82\xAC" "x"}, {'x'}},            // € has no glyph
    {{"\xF0\x9F\x98\x80" "x"}, {'x'}},        // neither has an emoji
    {{"\xE2\x98\xBA\xE2\x99\xAA\xE2\x8C\x82" "x"}, {'x'}},  // ☺♪⌂ glyphs of control codes
    {{"\xC3", "\xA9"}, {130}},                // one character in two reads

    // control keys: CR and LF are both Enter (alacritty's keypad Enter is LF)
    {{"\r"}, {13}},
    // CR LF and CR NUL, as telnet clients send Enter, are one Enter
    {{"\r\n"}, {13}},
    {{std::string_view("\r\0", 2)}, {13}},
    {{"\r", "\n"}, {13}},                    // in two reads
    {{"\r\r\n\n"}, {13, 13, 13}},           // CR, CR LF, LF
    {{"\n\r"}, {13, 13}},
    {{"\r", timeout, "\n"}, {13, 13}},        // an LF after the timeout is an Enter of its own
    {{std::string_view("\r", 1), timeout, std::string_view("\0", 1)}, V{13, 0, scan::ctrl_2}},
    {{"\rx\n"}, {13, 'x', 13}},
    {{"\r\x1B[A"}, V{13, 0, scan::up}},
    {{"\x1B\r\n"}, V{0, scan::alt_enter}},    // Alt+Enter
    {{"\n"}, {13}},
    {{"\x7F"}, {8}},
    {{"\b"}, {8}},
    {{"\t"}, {9}},
    {{"\x01\x03\x18\x1A\x1F"}, {1, 3, 24, 26, 31}},
    {{"\x1C\x1D\x1E"}, {28, 29, 30}},
    {{std::string_view("\0x", 2)}, V{0, scan::ctrl_2, 'x'}},  // NUL is Ctrl+2
    {{"\x1B", timeout}, {27}},
    {{"\x1B", timeout, "\x1B", timeout}, {27, 27}},

    // Alt: ESC before a key, never Esc and the key
    {{"\x1B" "x"}, key(45)},
    {{"\x1B" "n\x1B" "N\x1B" "m\x1B" "q\x1B" "p\x1B" "a\x1B" "l\x1B" "z"},
     V{0, 49, 0, 49, 0, 50, 0, 16, 0, 25, 0, 30, 0, 38, 0, 44}},
    {{"\x1B" "1\x1B" "0\x1B-\x1B=\x1B!\x1B)\x1B_\x1B+"}, V{0, 120, 0, 129, 0, 130, 0, 131, 0, 120, 0, 129, 0, 130, 0, 131}},
    {{"\x1B;\x1B'\x1B`\x1B\\\x1B,\x1B.\x1B/\x1B{\x1B}"}, V{0, 39, 0, 40, 0, 41, 0, 43, 0, 51, 0, 52, 0, 53, 0, 26, 0, 27}},
    {{"\x1BX\x1B^\x1B(\x1B#"}, V{0, 45, 0, 125, 0, 128, 0, 122}},  // no sequences as keys
    {{"\x1B "}, {' '}},                       // Alt+Space is a space on the PC
    {{"\x1B\r\x1B\n"}, V{0, scan::alt_enter, 0, scan::alt_enter}},
    {{"\x1B\x7F\x1B\b"}, V{0, scan::alt_backspace, 0, scan::alt_backspace}},
    {{"\x1B\x01\x1B\x1A"}, V{0, 30, 0, 44}},  // Ctrl+Alt+A is Alt+A
    {{"\x1B\x1B", timeout}, key(scan::alt_esc)},
    {{"\x1B\x1B\x1B", timeout}, V{0, scan::alt_esc, 27}},
    {{"\x1B\xC3\xA9x"}, {'x'}},               // Alt+é has no code
    {{"\x1B\xE2\x82", timeout, "x"}, {'x'}},
    {{"\x1B\x1B[A\x1B\x1BOB\x1B\x1B[1~"}, V{0, scan::alt_up, 0, scan::alt_down, 0, scan::alt_home}},  // urxvt
    {{"\x1B\x1B[11~\x1B\x1BOP\x1B\x1B[[E"}, V{0, scan::alt_f1, 0, scan::alt_f1, 0, scan::alt_f1 + 4}},
    {{"\x1B[", timeout}, key(scan::alt_left_bracket)},
    {{"\x1BO", timeout}, key(24)},
    {{"\x1B]", timeout}, key(scan::alt_right_bracket)},
    {{"\x1BP", timeout, "\x1B_", timeout}, V{0, 25, 0, scan::alt_minus}},
    {{"\x1B\x1B[", timeout}, key(scan::alt_left_bracket)},
    // ... and what comes after them when it cannot continue a sequence
    {{"\x1BOg"}, V{0, 24, 'g'}},
    {{"\x1BO\xC3\xA9"}, V{0, 24, 130}},
    {{"\x1B[\r"}, V{0, scan::alt_left_bracket, 13}},
    {{"\x1B[\x1B[A"}, V{0, scan::alt_left_bracket, 0, scan::up}},
    {{"\x1B]x\x1BPz\x1B_a"}, V{0, 27, 'x', 0, 25, 'z', 0, scan::alt_minus, 'a'}},
    {{"\x1B]\x1B", timeout}, V{0, 27, 27}},

    // arrows, normal and application mode
    {{"\x1B[A\x1B[B\x1B[C\x1B[D"}, V{0, scan::up, 0, scan::down, 0, scan::right, 0, scan::left}},
    {{"\x1BOA\x1BOB\x1BOC\x1BOD"}, V{0, scan::up, 0, scan::down, 0, scan::right, 0, scan::left}},
    {{"\x1B[", "A"}, key(scan::up)},

    // editing keys
    {{"\x1B[H\x1B[F\x1BOH\x1BOF"}, V{0, scan::home, 0, scan::end, 0, scan::home, 0, scan::end}},
    {{"\x1B[1~\x1B[7~"}, V{0, scan::home, 0, scan::home}},
    {{"\x1B[4~\x1B[8~"}, V{0, scan::end, 0, scan::end}},
    {{"\x1B[2~"}, key(scan::insert)},
    {{"\x1B[3~"}, key(scan::del)},
    {{"\x1B[5~"}, key(scan::page_up)},
    {{"\x1B[6~"}, key(scan::page_down)},

    // function keys in all forms
    {{"\x1BOP\x1BOQ\x1BOR\x1BOS"}, V{0, f(1), 0, f(2), 0, f(3), 0, f(4)}},
    {{"\x1B[11~\x1B[12~\x1B[13~\x1B[14~\x1B[15~"}, V{0, f(1), 0, f(2), 0, f(3), 0, f(4), 0, f(5)}},
    {{"\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~"}, V{0, f(6), 0, f(7), 0, f(8), 0, f(9), 0, f(10)}},
    {{"\x1B[23~\x1B[24~"}, V{0, scan::f11, 0, scan::f12}},
    {{"\x1B[[A\x1B[[B\x1B[[C\x1B[[D\x1B[[E"}, V{0, f(1), 0, f(2), 0, f(3), 0, f(4), 0, f(5)}},
    {{"\x1B[P\x1B[S"}, V{0, f(1), 0, f(4)}},

    // xterm's modifier parameters: Shift leaves cursor keys plain, Alt wins
    // over Ctrl, Ctrl over Shift
    {{"\x1B[1;2A\x1B[1;2H\x1B[2;2~\x1B[6;2~"}, V{0, scan::up, 0, scan::home, 0, scan::insert, 0, scan::page_down}},
    {{"\x1B[1;5A\x1B[1;5B\x1B[1;5C\x1B[1;5D"}, V{0, 141, 0, 145, 0, 116, 0, 115}},
    {{"\x1B[1;5H\x1B[1;5F\x1B[5;5~\x1B[6;5~\x1B[2;5~\x1B[3;5~"}, V{0, 119, 0, 117, 0, 132, 0, 118, 0, 146, 0, 147}},
    {{"\x1B[1;3A\x1B[1;3B\x1B[1;3C\x1B[1;3D"}, V{0, 152, 0, 160, 0, 157, 0, 155}},
    {{"\x1B[1;3H\x1B[1;3F\x1B[5;3~\x1B[6;3~\x1B[2;3~\x1B[3;3~"}, V{0, 151, 0, 159, 0, 153, 0, 161, 0, 162, 0, 163}},
    {{"\x1B[1;6A\x1B[1;7A\x1B[1;4A\x1B[1;8A"}, V{0, 141, 0, 152, 0, 152, 0, 152}},
    {{"\x1B[1;9A\x1B[1;13A\x1B[1;133A"}, V{0, scan::up, 0, 141, 0, 141}},  // Meta, Super, Num Lock let go
    {{"\x1BO5A\x1BO1;3A"}, V{0, 141, 0, 152}},
    {{"\x1B[1;2P\x1B[1;5Q\x1B[1;3R\x1B[1;6S"}, V{0, 84, 0, 95, 0, 106, 0, 97}},
    {{"\x1B[15;2~\x1B[24;5~\x1B[23;3~\x1B[21;7~"}, V{0, 88, 0, 138, 0, 139, 0, 113}},
    {{"\x1BO2P\x1BO5R\x1BO3S"}, V{0, 84, 0, 96, 0, 107}},  // konsole
    {{"\x1B[1;5A", "x"}, V{0, 141, 'x'}},

    // rxvt: lower-case arrows, '$' Shift, '^' Ctrl, '@' Ctrl+Shift
    {{"\x1B[a\x1B[b\x1B[c\x1B[d"}, V{0, scan::up, 0, scan::down, 0, scan::right, 0, scan::left}},
    {{"\x1BOa\x1BOb\x1BOc\x1BOd"}, V{0, 141, 0, 145, 0, 116, 0, 115}},
    {{"\x1B[2$\x1B[3^\x1B[5@\x1B[7^\x1B[8@"}, V{0, scan::insert, 0, 147, 0, 132, 0, 119, 0, 117}},
    {{"\x1B[11^\x1B[24$\x1B[23@\x1B[12$"}, V{0, 94, 0, 136, 0, 137, 0, 85}},

    // Shift+F3..F10 as the VT220's F13..F20 (rxvt, Linux console, PuTTY), and
    // Eterm's Ctrl+Shift+F3..
    {{"\x1B[25~\x1B[26~\x1B[28~\x1B[29~"}, V{0, 86, 0, 87, 0, 88, 0, 89}},
    {{"\x1B[31~\x1B[32~\x1B[33~\x1B[34~"}, V{0, 90, 0, 91, 0, 92, 0, 93}},
    {{"\x1B[25^\x1B[34^\x1B[25@"}, V{0, 96, 0, 103, 0, 96}},
    {{"\x1B\x1B[25~"}, key(106)},

    // Shift+Tab in its forms; Linux sends ESC TAB
    {{"\x1B[Z\x1B\t"}, V{0, 15, 0, 15}},
    {{"\x1B\x1B[Z\x1B[1;5Z"}, V{0, scan::alt_tab, 0, scan::ctrl_tab}},

    // F3 with modifiers, and cursor position reports
    {{"\x1B[1;2R\x1B[1;5R\x1B[1;8R"}, V{0, 86, 0, 96, 0, 106}},
    {{"\x1B[1;1Rx\x1B[1;9Rx\x1B[1;40Rx\x1B[12;40Rx\x1B[12;5Rx"}, {'x', 'x', 'x', 'x', 'x'}},

    // keypad in application mode
    {{"\x1BOM\x1BOp\x1BOy\x1BOk\x1BOX\x1BOn"}, {13, '0', '9', '+', '=', '.'}},
    {{"\x1BO5M\x1BO3M\x1BO5k\x1BO3j\x1BO5px"}, V{10, 0, scan::alt_keypad_enter, 0, scan::ctrl_keypad_plus, 0,
                                                   scan::alt_keypad_star, 'x'}},

    // the kitty keyboard protocol (CSI u), also xterm's formatOtherKeys
    {{"\x1B[13u\x1B[9u\x1B[127u\x1B[27u"}, {13, 9, 8, 27}},
    {{"\x1B[97;5u\x1B[97;6u\x1B[99;5u\x1B[91;5u\x1B[50;5u"}, V{1, 1, 3, 27, 0, scan::ctrl_2}},
    {{"\x1B[97;2u\x1B[97:65;2u\x1B[49;2u\x1B[97;;229u\x1B[0;;65u"}, {'A', 'A', '!', 134, 'A'}},
    {{"\x1B[97;3u\x1B[110;4u\x1B[49;3u\x1B[13;3u\x1B[9;5u\x1B[9;3u"},
     V{0, 30, 0, 49, 0, 120, 0, scan::alt_enter, 0, scan::ctrl_tab, 0, scan::alt_tab}},
    {{"\x1B[13;5u\x1B[127;5u\x1B[27;3u\x1B[32;5u\x1B[233u"}, V{10, 127, 0, scan::alt_esc, ' ', 130}},
    {{"\x1B[97;1:1u\x1B[97;1:2u\x1B[97;1:3ux"}, {'a', 'a', 'x'}},  // press, repeat, release
    {{"\x1B[1;1:3Ax\x1B[1;5:1A"}, V{'x', 0, 141}},
    {{"\x1B[57414u\x1B[57399u\x1B[57413;5u\x1B[57419u\x1B[57417;3u"},
     V{13, '0', 0, scan::ctrl_keypad_plus, 0, scan::up, 0, scan::alt_left}},
    {{"\x1B[57441ux\x1B[57376ux\x1B[57427~x\x1B[49;5ux\x1B[57399;5ux"}, {'x', 'x', 'x', 'x', 'x'}},  // no PC code

    // xterm's modifyOtherKeys
    {{"\x1B[27;5;97~\x1B[27;6;97~\x1B[27;5;13~\x1B[27;2;65~\x1B[27;3;110~\x1B[27;5;9~"},
     V{1, 1, 10, 'A', 0, 49, 0, scan::ctrl_tab}},

    // swallowed sequences
    {{"\x1B[I\x1B[Ox"}, {'x'}},                // focus in and out
    {{"\x1B[200~ab\x1B[201~"}, {'a', 'b'}},    // bracketed paste
    {{"\x1B[16~\x1B[9~\x1B[22~\x1B[35~x"}, {'x'}},  // numbers without a key
    {{"\x1B[;5Ax\x1B[2Ax\x1B[1;2;3Ax\x1B[1;0Ax\x1B[1;999Ax"}, {'x', 'x', 'x', 'x', 'x'}},
    {{"\x1B[?1;2cx\x1B[?1u\x1B[?2026;2$yx\x1B[4;1$yx"}, {'x', 'x', 'x'}},  // answers
    {{"\x1B[1 Ax"}, {'x'}},                    // intermediate byte
    {{"\x1B[M !\"x"}, {'x'}},                  // X10 mouse report
    {{"\x1B[M\xFF\x7F\x80x"}, {'x'}},          // its three bytes are any but controls
    {{"\x1B[M!\x1B[A"}, key(scan::up)},
    {{"\x1B[<0;12;5Mx\x1B[<0;12;5mx"}, {'x', 'x'}},  // SGR mouse
    {{"\x1B[[Zx"}, {'x'}},
    // SS3 with an unknown final, keypad 5; ESC O then a byte no SS3 takes is Alt+O
    {{"\x1BO5zx\x1BOEx\x1B[Ex\x1BOZ"}, V{'x', 'x', 'x', 0, 24, 'Z'}},
    {{"\x1B]0;title\x07x"}, {'x'}},            // OSC ended by BEL
    {{"\x1B]11;rgb:0000/0000/0000\x1B\\x"}, {'x'}},  // OSC ended by ST
    {{"\x1B]lvaqapp\x1B\\x"}, {'x'}},
    {{"\x1BP1$r0m\x1B\\x\x1BP>|xterm(390)\x1B\\x"}, {'x', 'x'}},  // DCS
    {{"\x1B_Gi=1;OK\x1B\\x"}, {'x'}},          // APC
    {{"\x1B]1text\x1B[A"}, key(scan::up)},     // ESC in a string starts anew
    {{"\x1B]1\xC3\xA9\x9C\x1B\\x"}, {'x'}},    // any bytes within a string
    // A string ends too where it is clear that no report is coming: at a
    // control byte no report carries, which is its own key, and at the
    // timeout; after Alt+], Alt+P or Alt+_ and what may begin a string,
    // the keys typed come again.
    {{"\x1B]1text\r\t\x1B[A"}, V{13, 9, 0, scan::up}},
    {{"ab\x1B]4cd\r"}, V{'a', 'b', 13}},
    {{"ab\x1B]4cd", timeout, "\r"}, V{'a', 'b', 13}},
    {{"\x1B]lcd\rx\x1B]Lcd\rx"}, V{13, 'x', 13, 'x'}},
    {{"\x1BP1cd\tx\x1BP>cd\x7Fx\x1BP!cd\x08x"}, V{9, 'x', 8, 'x', 8, 'x'}},
    {{"\x1B_Gcd\x01x"}, V{1, 'x'}},  // Ctrl+A
    {{"\x1BP!x", timeout, "yz"}, V{'y', 'z'}},
    {{"\x1B]0;ti", timeout, "\x1B\\x"}, V{0, scan::alt_backslash, 'x'}},
    {{"\x1B]0;title\x18x\x1B]0;title\x1Ax"}, {'x', 'x'}},  // CAN and SUB abandon it

    // broken input
    {{"\x80\x9B\xBFx"}, {'x'}},                // lone continuation and C1 bytes
    {{"\xC0\xAF\xC1\xBFx"}, {'x'}},            // overlong two-byte forms
    {{"\xE0\x80\xAFx"}, {'x'}},                // overlong three-byte form
    {{"\xF0\x80\x80\xAFx"}, {'x'}},            // overlong four-byte form
    {{"\xE0\x83\xA9\xF0\x80\x83\xA9x"}, {'x'}},  // overlong forms of é
    {{"\xED\xA0\x80x"}, {'x'}},                // surrogate
    {{"\xF4\x90\x80\x80x"}, {'x'}},            // beyond U+10FFFF
    {{"\xF5\xF8\xFEx\xFF"}, {'x'}},
    {{"\xC3x"}, {'x'}},                        // lead byte then ASCII
    {{"\xE2\x96\r"}, {13}},
    {{"\xC3\x1B[A"}, key(scan::up)},
    {{"\xC3\xC3\xA9"}, {130}},                 // a new lead byte starts afresh
    {{"\x1B[1\xC3\xA9"}, {130}},               // high byte ends a sequence
    {{"\x1B[1;5\x1B[B"}, key(scan::down)},     // ESC in a sequence starts anew
    {{"\x1B[1\x18x\x1BO1\x1Ax"}, {'x', 'x'}},  // CAN and SUB abandon it
    {{"\x1B[1;\r5A"}, V{13, 0, scan::ctrl_up}},  // controls in it act at once
    {{"\x1B[1\x7F\t;3A"}, V{8, 9, 0, scan::alt_up}},
    {{"\x1B[12345678901234567890123456789012345678901234567890123456789012345678901234567890Ax"},
     {'x'}},

    // timeouts
    {{"\x1B[1", timeout, "x"}, {'x'}},
    {{"\x1B[1;5", timeout, "A"}, {'A'}},
    {{"\x1BO1", timeout, "P"}, {'P'}},
    {{"\x1B]0;title", timeout, "x"}, {'x'}},
    {{"\x1B]0;title\x1B", timeout, "x"}, {'x'}},
    {{"\x1B[M!", timeout, "x"}, {'x'}},
    {{"\xE2\x96", timeout, "\x88x"}, {'x'}},   // cut-off character dropped
    {{"\x1B", timeout, "[A"}, {27, '[', 'A'}},
    {{timeout, "x"}, {'x'}},
};
// clang-format on

TEST(KeyDecoder, DecodesTheKeysOfEachCase)
{
    for (const KeyCase& key_case : key_cases) {
        SCOPED_TRACE(shown(key_case.input));
        KeyDecoder decoder;
        EXPECT_EQ(decode(key_case.input, decoder), key_case.codes);
        EXPECT_TRUE(!decoder_busy(decoder) || decoder.after_carriage_return) << "the case ends inside a sequence";
    }
}

// A code page 437 terminal sends each character as its code: é is 0x82,
// 0x9B the cent sign, and UTF-8 is two characters.
TEST(KeyDecoder, ACodePage437TerminalSendsEachCharacterAsItsCode)
{
    /* clang-format off */  // one case a row
    const std::vector<KeyCase> cases = {
        {{"\x82"}, {0x82}},
        {{"\x80\x9B\xA0\xFF"}, {0x80, 0x9B, 0xA0, 0xFF}},
        {{"\xC3\xA9"}, {0xC3, 0xA9}},
        {{"h\x82llo"}, {'h', 0x82, 'l', 'l', 'o'}},
        {{"\x1B[A\x82\r\n"}, V{0, scan::up, 0x82, 13}},
        {{"\x1B[1\x82"}, {0x82}},                // no byte of a sequence
        {{"\x1B]0;t\x82\x1B\\x"}, {'x'}},        // but of a report string
    };
    // clang-format on
    for (const KeyCase& key_case : cases) {
        SCOPED_TRACE(shown(key_case.input));
        KeyDecoder decoder;
        decoder.code_page_437 = true;
        EXPECT_EQ(decode(key_case.input, decoder), key_case.codes);
        decoder_timeout(decoder);
        EXPECT_TRUE(decoder.code_page_437) << "kept through a timeout";
    }
}

TEST(KeyDecoder, KeyCompletesWithoutWaitingForTheTimeout)
{
    /* clang-format off */  // a split literal on one line
    const std::vector<std::string_view> complete = {"\x1B[A",  "\x1BOP",   "\x1B[24;5~", "\xC3\xA9", "\x1B" "x",
                                                    "\x1B\t", "\x1B(",    "\x1B ",      "\x1B[13u", "\x1B\x1B[A"};
    // clang-format on
    for (const std::string_view bytes : complete) {
        SCOPED_TRACE(shown({bytes}));
        KeyDecoder decoder;
        std::vector<int> codes = decode({bytes}, decoder);
        EXPECT_FALSE(decoder_busy(decoder));
        EXPECT_FALSE(codes.empty());
        EXPECT_EQ(decoder_timeout(decoder).count, 0);
    }
}

TEST(KeyDecoder, WaitsWhileAKeyIsIncomplete)
{
    const std::vector<std::string_view> incomplete = {"\x1B",   "\x1B\x1B", "\x1B[",   "\x1B[1;5", "\x1BO",
                                                      "\x1B[[", "\x1B[M!!", "\x1B]",   "\x1B]0;t", "\x1BP",
                                                      "\x1B_",  "\xE2\x96", "\x1B\xC3"};
    for (const std::string_view bytes : incomplete) {
        SCOPED_TRACE(shown({bytes}));
        KeyDecoder decoder;
        EXPECT_TRUE(decode({bytes}, decoder).empty());
        EXPECT_TRUE(decoder_busy(decoder));
        decoder_timeout(decoder);
        EXPECT_FALSE(decoder_busy(decoder));
    }
}

// Enter goes at once on CR; the decoder then waits the escape timeout for
// the LF or NUL that may follow, holding no byte, and gives nothing more.
TEST(KeyDecoder, AfterCrTheDecoderWaitsForAnLfHoldingNothing)
{
    KeyDecoder decoder;
    const DecodedKey enter = decoder_feed(decoder, '\r');
    EXPECT_EQ(enter.count, 1);
    EXPECT_EQ(enter.codes[0], 13);
    EXPECT_TRUE(decoder_busy(decoder)) << "the device waits for the LF";
    EXPECT_EQ(decoder_held_bytes(decoder), 0u);
    EXPECT_EQ(decoder_timeout(decoder).count, 0);
    EXPECT_FALSE(decoder_busy(decoder));
    decoder_feed(decoder, '\r');
    const DecodedKey line_feed = decoder_feed(decoder, '\n');
    EXPECT_EQ(line_feed.count, 0);
    EXPECT_TRUE(line_feed.joins_last_key);
    EXPECT_EQ(line_feed.byte_count, 1);
    EXPECT_FALSE(decoder_busy(decoder));
}

TEST(KeyDecoder, RefusedUtf8IsNotKeptWaiting)
{
    // Overlong, surrogate, beyond U+10FFFF, a byte that leads nothing: the
    // second byte is refused at once, so the decoder waits for nothing.
    const std::vector<std::string_view> refused = {"\xE0\x80", "\xED\xA0", "\xF0\x80", "\xF4\x90", "\xC3\xC0"};
    for (const std::string_view bytes : refused) {
        SCOPED_TRACE(shown({bytes}));
        KeyDecoder decoder;
        EXPECT_TRUE(decode({bytes}, decoder).empty());
        EXPECT_FALSE(decoder_busy(decoder));
    }
}

TEST(KeyDecoder, OverlongSequenceKeepsABoundedPending)
{
    KeyDecoder decoder;
    decode({"\x1B[?"}, decoder);
    for (int index = 0; index < 100000; ++index) {
        ASSERT_EQ(decoder_feed(decoder, index % 2 == 0 ? '1' : ';').count, 0);
        ASSERT_LE(decoder.pending.size(), 64u);
    }
    EXPECT_TRUE(decoder.swallowing);
    EXPECT_EQ(decoder_held_bytes(decoder), 100003u);
    // The sequence ends at its final byte; keys after it arrive.
    EXPECT_EQ(decode({"A\x1B[B"}, decoder), key(scan::down));
    EXPECT_FALSE(decoder.swallowing);
}

// A report of any length (an OSC 52 with a clipboard in it) is swallowed to
// its end, keeping a few bytes; Enter typed into one ends it.
TEST(KeyDecoder, ALongStringKeepsABoundedPendingToItsEnd)
{
    for (const std::string_view end : {std::string_view("\x1B\\"), std::string_view("\r")}) {
        KeyDecoder decoder;
        decode({"\x1B]52;c;"}, decoder);
        for (int index = 0; index < 100000; ++index) {
            ASSERT_EQ(decoder_feed(decoder, 'Q').count, 0);
            ASSERT_LE(decoder.pending.size(), 4u);
        }
        const std::vector<int> after_end = end == "\r" ? V{13, 'x'} : V{'x'};
        EXPECT_EQ(decode({end, "x"}, decoder), after_end) << shown_bytes(end);
        EXPECT_FALSE(decoder_busy(decoder));
    }
}

// Which bytes made each key, and which the decoder holds after it: every
// key's bytes are what was typed for it, a control inside a sequence is
// that byte alone, and what made no key belongs to none.
struct KeyBytesCase {
    std::vector<std::string_view> input;
    std::vector<std::string> key_bytes;  // the bytes of each key made, in order
    std::string held;                    // what the decoder holds at the end
};

TEST(KeyDecoder, TellsWhichBytesMadeEachKey)
{
    const std::vector<KeyBytesCase> cases = {
        {{"ab"}, {"a", "b"}, ""},
        {{"\xC3\xA9x"}, {"\xC3\xA9", "x"}, ""},
        {{"\x1B[A\x1BOB\x1B[1;5C"}, {"\x1B[A", "\x1BOB", "\x1B[1;5C"}, ""},
        {{"\x1Bx\x1B\x1B[B"}, {"\x1Bx", "\x1B\x1B[B"}, ""},
        {{"\x1B\x1B\x1B"}, {"\x1B\x1B"}, "\x1B"},    // Alt+Esc, then an Esc begun
        {{"\x1B[\r"}, {"\x1B[\r"}, ""},              // Alt+[ and Enter
        {{"\x1B[\x1B"}, {"\x1B["}, "\x1B"},          // Alt+[, then an Esc begun
        {{"\x1B[1;\r5A"}, {"\r", "\x1B[1;5A"}, ""},  // the Enter inside first
        {{"\x1B[12\x1Bx"}, {"\x1Bx"}, ""},           // the abandoned sequence is no key's
        {{"\xC3x"}, {"x"}, ""},                      // nor is broken UTF-8
        {{"\x1B[I\x1B[99za"}, {"a"}, ""},
        {{"\x1B]4cd\rx"}, {"\r", "x"}, ""},
        {{"x\x1B[1;5"}, {"x"}, "\x1B[1;5"},
        {{"x\x1B]11;rgb:00"}, {"x"}, "\x1B]11;rgb:00"},
        {{"\x1B", timeout}, {"\x1B"}, ""},
        {{"\x1B\x1B[", timeout}, {"\x1B\x1B["}, ""},  // Alt+[ after ESC
        {{"\x1B[1;5", timeout}, {}, ""},
    };
    for (const KeyBytesCase& c : cases) {
        KeyDecoder decoder;
        std::string fed;
        std::vector<std::string> key_bytes;
        const auto take = [&](const DecodedKey& key) {
            if (key.count == 0)
                return;
            const std::size_t end = fed.size() - (key.before_last_byte ? 1 : 0);
            key_bytes.push_back(fed.substr(end - key.byte_count, key.byte_count));
            fed.erase(end - key.byte_count, key.byte_count);
        };
        for (const std::string_view item : c.input) {
            if (item == timeout) {
                take(decoder_timeout(decoder));
                continue;
            }
            for (const char byte : item) {
                fed += byte;
                take(decoder_feed(decoder, static_cast<std::uint8_t>(byte)));
            }
        }
        std::vector<std::string> shown_keys;
        std::vector<std::string> expected_keys;
        for (const std::string& bytes : key_bytes)
            shown_keys.push_back(shown_bytes(bytes));
        for (const std::string& bytes : c.key_bytes)
            expected_keys.push_back(shown_bytes(bytes));
        EXPECT_EQ(shown_keys, expected_keys) << shown(c.input);
        const std::size_t held = decoder_held_bytes(decoder);
        EXPECT_EQ(shown_bytes(fed.substr(fed.size() - std::min(held, fed.size()))), shown_bytes(c.held))
            << shown(c.input);
        EXPECT_EQ(held, c.held.size()) << shown(c.input);
    }
}

struct EscapeDelayCase {
    const char* value;  // nullptr: ESCDELAY not set
    int timeout_ms;
};

TEST(KeyDecoder, EscapeTimeoutIsWhatEscDelaySaysInMilliseconds)
{
    const std::vector<EscapeDelayCase> cases = {
        {nullptr, 50},      {"", 50},     {"0", 0},     {"25", 25},
        {"1000", 1000},     {"+7", 7},    {"0x10", 16}, {"010", 8},
        {"-5", 50},         {"12ms", 50}, {"1.5", 50},  {"ms", 50},
        {"9999999999", 50}, {" 30", 30},  {"30 ", 50},  {"2147483647", 2147483647},
        {"2147483648", 50},
    };
    for (const EscapeDelayCase& delay : cases) {
        SCOPED_TRACE(delay.value == nullptr ? std::string("(not set)") : '"' + std::string(delay.value) + '"');
        EXPECT_EQ(escape_timeout_ms(delay.value), delay.timeout_ms);
    }
}

// At most two keys, each a character or 0 and a scan code the PC has.
bool is_allowed(const DecodedKey& key)
{
    if (key.count > 4)
        return false;
    static const std::set<int> scan_codes = pc_scan_codes();
    for (std::uint8_t index = 0; index < key.count; ++index) {
        if (key.codes[index] != 0)
            continue;
        if (++index == key.count || scan_codes.count(key.codes[index]) == 0)
            return false;
    }
    return true;
}

TEST(KeyDecoder, RandomBytesGiveOnlyKeyCodesAndKeysAfterThemArrive)
{
    XorShift32 random;
    KeyDecoder decoder;
    for (int chunk = 0; chunk < 200; ++chunk) {
        for (int index = 0; index < 1000; ++index) {
            const std::uint8_t byte = decoder_stress_byte(random);
            const DecodedKey key = decoder_feed(decoder, byte);
            ASSERT_TRUE(is_allowed(key)) << "byte " << int(byte) << " gave " << int(key.count) << " codes "
                                         << int(key.codes[0]) << ", " << int(key.codes[1]);
            ASSERT_LE(decoder.pending.size(), 64u);
            if (random.below(500) == 0) {
                ASSERT_TRUE(is_allowed(decoder_timeout(decoder)));
            }
        }
        decoder_timeout(decoder);
        ASSERT_EQ(decode({"abc"}, decoder), (V{'a', 'b', 'c'})) << "after chunk " << chunk;
    }
}

}  // namespace
