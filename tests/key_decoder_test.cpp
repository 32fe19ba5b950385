#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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
    auto collect = [&codes](DecodedKey key) {
        for (int index = 0; index < key.count; ++index)
            codes.push_back(key.codes[index]);
    };
    for (const std::string_view item : input) {
        if (item == timeout) {
            collect(decoder_timeout(decoder));
            continue;
        }
        for (const char byte : item)
            collect(decoder_feed(decoder, static_cast<std::uint8_t>(byte)));
    }
    return codes;
}

std::string shown(const std::vector<std::string_view>& input)
{
    std::string text;
    for (const std::string_view item : input) {
        if (item == timeout) {
            text += " (timeout) ";
            continue;
        }
        for (const char byte : item) {
            const auto value = static_cast<unsigned char>(byte);
            if (value >= 0x20 && value < 0x7F) {
                text += byte;
                continue;
            }
            char escaped[8] = {};
            std::snprintf(escaped, sizeof escaped, "\\x%02X", value);
            text += escaped;
        }
    }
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

    // control keys
    {{"\r"}, {13}},
    {{"\n"}, {10}},
    {{"\x7F"}, {8}},
    {{"\b"}, {8}},
    {{"\t"}, {9}},
    {{"\x01\x03\x18\x1A\x1F"}, {1, 3, 24, 26, 31}},
    {{std::string_view("\0x", 2)}, {'x'}},  // NUL (Ctrl-Space) has no code
    {{"\x1B", timeout}, {27}},
    {{"\x1B", timeout, "\x1B", timeout}, {27, 27}},
    {{"\x1B" "x"}, {27, 'x'}},  // Alt-x
    {{"\x1B\r"}, {27, 13}},
    {{"\x1B\x7F"}, {27, 8}},
    {{"\x1B\x18"}, {27, 24}},
    {{"\x1B\xC3\xA9"}, {27, 130}},
    {{"\x1B\x1B", timeout}, {27, 27}},
    {{"\x1B\x1B[A"}, V{27, 0, scan::up}},

    // arrows, normal and application mode
    {{"\x1B[A\x1B[B\x1B[C\x1B[D"}, V{0, scan::up, 0, scan::down, 0, scan::right, 0, scan::left}},
    {{"\x1BOA\x1BOB\x1BOC\x1BOD"}, V{0, scan::up, 0, scan::down, 0, scan::right, 0, scan::left}},
    {{"\x1B[", "A"}, key(scan::up)},
    {{"\x1B[a\x1BOd"}, V{0, scan::up, 0, scan::left}},  // rxvt Shift-Up, Ctrl-Left

    // editing keys
    {{"\x1B[H\x1B[F\x1BOH\x1BOF"}, V{0, scan::home, 0, scan::end, 0, scan::home, 0, scan::end}},
    {{"\x1B[1~\x1B[7~"}, V{0, scan::home, 0, scan::home}},
    {{"\x1B[4~\x1B[8~"}, V{0, scan::end, 0, scan::end}},
    {{"\x1B[2~"}, key(scan::insert)},
    {{"\x1B[3~"}, key(scan::del)},
    {{"\x1B[5~"}, key(scan::page_up)},
    {{"\x1B[6~"}, key(scan::page_down)},
    {{"\x1B[2$\x1B[3^\x1B[5@"}, V{0, scan::insert, 0, scan::del, 0, scan::page_up}},  // rxvt

    // function keys in all forms
    {{"\x1BOP\x1BOQ\x1BOR\x1BOS"}, V{0, f(1), 0, f(2), 0, f(3), 0, f(4)}},
    {{"\x1B[11~\x1B[12~\x1B[13~\x1B[14~\x1B[15~"}, V{0, f(1), 0, f(2), 0, f(3), 0, f(4), 0, f(5)}},
    {{"\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~"}, V{0, f(6), 0, f(7), 0, f(8), 0, f(9), 0, f(10)}},
    {{"\x1B[23~\x1B[24~"}, V{0, scan::f11, 0, scan::f12}},
    {{"\x1B[[A\x1B[[B\x1B[[C\x1B[[D\x1B[[E"}, V{0, f(1), 0, f(2), 0, f(3), 0, f(4), 0, f(5)}},
    {{"\x1B[P\x1B[S"}, V{0, f(1), 0, f(4)}},
    {{"\x1B[11^\x1B[24$"}, V{0, f(1), 0, scan::f12}},  // rxvt Ctrl-F1, Shift-F12

    // modifiers
    {{"\x1B[1;5A\x1B[1;2B\x1B[1;3C\x1B[1;8D"}, V{0, scan::up, 0, scan::down, 0, scan::right, 0, scan::left}},
    {{"\x1B[1;5H\x1B[1;2F"}, V{0, scan::home, 0, scan::end}},
    {{"\x1B[3;5~\x1B[6;2~\x1B[2;3~"}, V{0, scan::del, 0, scan::page_down, 0, scan::insert}},
    {{"\x1B[1;2P\x1B[1;5Q\x1B[1;6R\x1B[1;7S"}, V{0, f(1), 0, f(2), 0, f(3), 0, f(4)}},
    {{"\x1B[15;2~\x1B[24;5~"}, V{0, f(5), 0, scan::f12}},
    {{"\x1BO5P\x1BO1;2A"}, V{0, f(1), 0, scan::up}},
    {{"\x1B[1;99999999999A"}, key(scan::up)},  // an absurd modifier is still Up

    // keypad in application mode
    {{"\x1BOM\x1BOp\x1BOy\x1BOk\x1BOX"}, {13, '0', '9', '+', '='}},

    // swallowed sequences
    {{"\x1B[Zx"}, {'x'}},                      // Shift-Tab
    {{"\x1B[97;5ux"}, {'x'}},                  // CSI u key report
    {{"\x1B[27;5;9~x"}, {'x'}},                // modifyOtherKeys
    {{"\x1B[200~x"}, {'x'}},                   // bracketed paste start
    {{"\x1B[25~\x1B[16~\x1B[9~x"}, {'x'}},     // numbers without a key
    {{"\x1B[12;40Rx"}, {'x'}},                 // cursor report, not F3
    {{"\x1B[;5Ax"}, {'x'}},
    {{"\x1B[?1;2cx"}, {'x'}},                  // device attributes
    {{"\x1B[1 Ax"}, {'x'}},                    // intermediate byte
    {{"\x1B[M !\"x"}, {'x'}},                  // X10 mouse report
    {{"\x1B[M\xFF\x7F\x80x"}, {'x'}},          // its three bytes are any but controls
    {{"\x1B[M!\x1B[A"}, key(scan::up)},
    {{"\x1B[<0;12;5Mx\x1B[<0;12;5mx"}, {'x', 'x'}},  // SGR mouse
    {{"\x1B[[Zx"}, {'x'}},
    {{"\x1BOZx\x1BO5zx"}, {'x', 'x'}},         // SS3, unknown final
    {{"\x1B]0;title\x07x"}, {'x'}},            // OSC ended by BEL
    {{"\x1B]11;rgb:0000/0000/0000\x1B\\x"}, {'x'}},  // OSC ended by ST
    {{"\x1BP1$r0m\x1B\\x"}, {'x'}},            // DCS
    {{"\x1B_app\x1B\\\x1B^pm\x1B\\\x1BXsos\x1B\\x"}, {'x'}},  // APC, PM, SOS
    {{"\x1B]text\r\t\x1B[A"}, key(scan::up)},  // ESC in a string starts anew
    {{"\x1B]\xC3\xA9\x9C\x1B\\x"}, {'x'}},     // any bytes within a string
    {{"\x1B(Bx\x1B#8x\x1B ! Fx"}, {'x', 'x', 'x'}},  // ESC, intermediates, final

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
    {{"\x1B[1\x18x\x1BO\x1Ax"}, {'x', 'x'}},   // CAN and SUB abandon it
    {{"\x1B[1;\r5A"}, V{13, 0, scan::up}},     // controls in it act at once
    {{"\x1B[\x7F\tA"}, V{8, 9, 0, scan::up}},
    {{"\x1B[12345678901234567890123456789012345678901234567890123456789012345678901234567890Ax"},
     {'x'}},
    {{"\x1B[1;2;3Ax"}, {'x'}},

    // timeouts
    {{"\x1B[", timeout, "x"}, {'x'}},
    {{"\x1B[1;5", timeout, "A"}, {'A'}},
    {{"\x1BO", timeout, "P"}, {'P'}},
    {{"\x1B]0;title", timeout, "x"}, {'x'}},
    {{"\x1B]0;title\x1B", timeout, "x"}, {'x'}},
    {{"\x1B[M!", timeout, "x"}, {'x'}},
    {{"\xE2\x96", timeout, "\x88x"}, {'x'}},   // cut-off character dropped
    {{"\x1B", timeout, "[A"}, {27, '[', 'A'}},
    {{timeout, "x"}, {'x'}},
};

TEST(KeyDecoder, DecodesTheKeysOfEachCase)
{
    for (const KeyCase& key_case : key_cases) {
        SCOPED_TRACE(shown(key_case.input));
        KeyDecoder decoder;
        EXPECT_EQ(decode(key_case.input, decoder), key_case.codes);
        EXPECT_FALSE(decoder_busy(decoder)) << "the case ends inside a sequence";
    }
}

TEST(KeyDecoder, KeyCompletesWithoutWaitingForTheTimeout)
{
    const std::vector<std::string_view> complete = {"\x1B[A", "\x1BOP", "\x1B[24;5~", "\xC3\xA9", "\x1B" "x"};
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
    const std::vector<std::string_view> incomplete = {"\x1B", "\x1B[", "\x1B[1;5", "\x1BO", "\x1B[[",
                                                      "\x1B[M!!", "\x1B]0;t", "\x1B(", "\xE2\x96"};
    for (const std::string_view bytes : incomplete) {
        SCOPED_TRACE(shown({bytes}));
        KeyDecoder decoder;
        EXPECT_TRUE(decode({bytes}, decoder).empty());
        EXPECT_TRUE(decoder_busy(decoder));
        decoder_timeout(decoder);
        EXPECT_FALSE(decoder_busy(decoder));
    }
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
    // The sequence ends at its final byte; keys after it arrive.
    EXPECT_EQ(decode({"A\x1B[B"}, decoder), key(scan::down));
    EXPECT_FALSE(decoder.swallowing);
}

// A deterministic xorshift generator for the random streams.
struct Random {
    std::uint32_t state = 0x2545F491u;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Mostly bytes that build sequences, so that the decoder reaches its deeper
// states often; the rest uniformly random.
std::uint8_t random_byte(Random& random)
{
    constexpr std::string_view interesting = "\x1B\x1B\x1B[[[OOO]P_^X\\\x07\x18\x1A;;0123456789~$^@ABCDHFPQRSMm<?\xC3\xE2\xF0\x80\xA9\x96";
    const std::uint32_t value = random.next();
    if (value % 2 == 0)
        return static_cast<std::uint8_t>(interesting[(value >> 8) % interesting.size()]);
    return static_cast<std::uint8_t>(value >> 8);
}

bool is_scan_code(int code)
{
    for (const std::uint8_t allowed : {scan::home, scan::up, scan::page_up, scan::left, scan::right, scan::end,
                                       scan::down, scan::page_down, scan::insert, scan::del, scan::f11, scan::f12})
        if (code == allowed)
            return true;
    return code >= scan::f1 && code < scan::f1 + 10;
}

// 0 only before a scan code, and never 127: Backspace is 8.
bool is_allowed(const DecodedKey& key)
{
    if (key.count == 0)
        return true;
    if (key.count > 2)
        return false;
    if (key.codes[0] == 0)
        return key.count == 2 && is_scan_code(key.codes[1]);
    if (key.codes[0] == 127)
        return false;
    if (key.count == 1)
        return true;
    return key.codes[0] == 27 && key.codes[1] != 0 && key.codes[1] != 127;
}

TEST(KeyDecoder, RandomBytesGiveOnlyKeyCodesAndKeysAfterThemArrive)
{
    Random random;
    KeyDecoder decoder;
    for (int chunk = 0; chunk < 200; ++chunk) {
        for (int index = 0; index < 1000; ++index) {
            const std::uint8_t byte = random_byte(random);
            const DecodedKey key = decoder_feed(decoder, byte);
            ASSERT_TRUE(is_allowed(key)) << "byte " << int(byte) << " gave " << int(key.count) << " codes "
                                         << int(key.codes[0]) << ", " << int(key.codes[1]);
            ASSERT_LE(decoder.pending.size(), 64u);
            if (random.next() % 500 == 0) {
                ASSERT_TRUE(is_allowed(decoder_timeout(decoder)));
            }
        }
        decoder_timeout(decoder);
        ASSERT_EQ(decode({"abc"}, decoder), (V{'a', 'b', 'c'})) << "after chunk " << chunk;
    }
}

}  // namespace
