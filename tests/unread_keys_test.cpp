#include "terminal/input/unread_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "terminal/input/key_decoder.h"
#include "tests/support/key_decoding.h"

using namespace std::string_literals;

namespace {

// What the terminal sends, fed to the decoder as the device feeds it, each
// byte and what the decoder made of it noted. Items equal to these stand
// for the escape timeout, the console's queue running empty (every key
// pushed so far read) and the input thrown away.
constexpr std::string_view timeout = "(timeout)";
constexpr std::string_view queue_read = "(read)";
constexpr std::string_view discard = "(discard)";

struct HandBackCase {
    const char* what;
    std::vector<std::string> input;
    std::size_t codes_left;  // codes still in the console's queue at the end
    std::string handed_back;
    std::size_t most_bytes = 4095;
};

// As the device does: the byte noted, then what the decoder made of it and
// what it holds after it.
void feed(UnreadKeys& keys, KeyDecoder& decoder, char byte)
{
    note_key_byte(keys, byte);
    const DecodedKey key = decoder_feed(decoder, static_cast<std::uint8_t>(byte));
    note_decoded(keys, key, decoder_held_bytes(decoder));
}

UnreadKeys fed(const std::vector<std::string>& input)
{
    UnreadKeys keys{};
    KeyDecoder decoder{};
    for (const std::string& item : input) {
        if (item == timeout) {
            const DecodedKey key = decoder_timeout(decoder);
            note_decoded(keys, key, decoder_held_bytes(decoder));
        } else if (item == queue_read) {
            forget_keys_read(keys);
        } else if (item == discard) {
            decoder = KeyDecoder{};
            forget_every_key(keys);
        } else {
            for (const char byte : item)
                feed(keys, decoder, byte);
        }
    }
    return keys;
}

std::string long_digits(std::size_t count)
{
    return std::string(count, '1');
}

std::string repeated(std::string_view unit, std::size_t times)
{
    std::string text;
    for (std::size_t k = 0; k < times; ++k)
        text += unit;
    return text;
}

TEST(UnreadKeys, OnlyTheWholeKeysLeftUnreadGoBackAsTheyWereTyped)
{
    /* clang-format off */  // one case a row, a split literal on one line
    const HandBackCase cases[] = {
        {"nothing typed", {}, 0, ""},
        {"every key unread", {"a\x1b[Ab"}, 4, "a\x1b[Ab"},  // Up is two codes: 0, then its scan code
        {"the last keys only", {"a\x1b[Ab"}, 3, "\x1b[Ab"},
        {"a key of which a code was read stays", {"\x1b[Ab"}, 2, "b"},
        {"every key read", {"a\x1b[Ab"}, 0, ""},
        {"keys read before the queue ran empty are forgotten", {"a", std::string(queue_read), "b"}, 1, "b"},
        {"more codes waiting than keys since: all of them", {"a"}, 5, "a"},
        {"a character of two bytes", {"\xc3\xa9"}, 1, "\xc3\xa9"},
        {"Alt and a key", {"\x1bx"}, 2, "\x1bx"},
        {"Esc once its timeout is over", {"a\x1b", std::string(timeout)}, 2, "a\x1b"},
        {"Alt+Esc, then an Esc", {"\x1b\x1b\x1b", std::string(timeout)}, 3, "\x1b\x1b\x1b"},
        // ESC [ then Enter: Alt+[ and Enter made by the same byte, one key here
        {"two keys of one byte go back together", {"\x1b[\r"}, 3, "\x1b[\r"},
        {"or not at all", {"\x1b[\r"}, 1, ""},
        // what made no key
        {"a focus report between keys", {"a\x1b[Ib"}, 2, "ab"},
        {"a sequence the PC has no key for", {"a\x1b[99zb"}, 2, "ab"},
        {"a report string between keys", {"a\x1b]11;rgb:0000/0000/0000\x1b\\b"}, 2, "ab"},
        {"a sequence of 20,000 digits", {"a\x1b[" + long_digits(20000) + "~b"}, 2, "ab"},
        {"a sequence abandoned for Alt+x", {"\x1b[12\x1bx"}, 2, "\x1bx"},
        {"a sequence cancelled", {"a\x1b[12\x18" "b"}, 2, "ab"},
        {"broken UTF-8 before a key", {"\xc3x"}, 1, "x"},
        {"a string cut short by Enter", {"a\x1b]4cd\rb"}, 3, "a\rb"},
        // CR LF and CR NUL are one Enter, its bytes all of them
        {"CR LF goes back whole", {"a\r\nb"}, 3, "a\r\nb"},
        {"CR NUL goes back whole", {"a\r"s + '\0' + "b"}, 2, "\r"s + '\0' + "b"},
        {"CR LF, the Enter unread", {"a\r\n"}, 1, "\r\n"},
        {"the LF after the Enter was read is no key's", {"a\r", std::string(queue_read), "\nb"}, 1, "b"},
        {"an LF after the timeout is an Enter of its own", {"\r", std::string(timeout), "\n"}, 2, "\r\n"},
        {"CR LF CR LF: two Enters", {"\r\n\r\n"}, 1, "\r\n"},
        // a control inside a sequence is a key of its own, before the sequence's
        {"Enter inside Ctrl+Right", {"\x1b[1;\r5C"}, 3, "\r\x1b[1;5C"},
        {"only the sequence left", {"\x1b[1;\r5C"}, 2, "\x1b[1;5C"},
        {"Enter inside a sequence past its bound", {"\x1b[" + long_digits(100) + "\r" + long_digits(100) + "~"}, 1, "\r"},
        // what is not complete at the end
        {"a sequence begun", {"x\x1b[1;5"}, 1, "x"},
        {"a report begun", {"x\x1b]11;rgb:0000/00"}, 1, "x"},
        {"a lone Esc within its timeout", {"x\x1b"}, 1, "x"},
        {"a character begun", {"x\xe2\x96"}, 1, "x"},
        {"a sequence cut off by the timeout", {"x\x1b[1;5", std::string(timeout)}, 1, "x"},
        // thrown away
        {"input thrown away, a key begun with it", {"a\x1b[", std::string(discard), "b"}, 1, "b"},
        // as many whole keys as the terminal's queue takes, the first ones
        {"5,000 keys into 4,095 bytes", {std::string(5000, 'k')}, 5000, std::string(4095, 'k')},
        {"keys of two bytes stay whole", {repeated("\xc3\xa9", 3000)}, 3000, repeated("\xc3\xa9", 2047)},
        {"keys of three bytes", {repeated("\x1b[A", 2000)}, 4000, repeated("\x1b[A", 1365)},
        {"a bound of 5 bytes", {"ab\x1b[Acd"}, 6, "ab\x1b[A", 5},
    };
    // clang-format on
    for (const HandBackCase& c : cases) {
        const UnreadKeys keys = fed(c.input);
        EXPECT_EQ(shown_bytes(bytes_to_hand_back(keys, c.codes_left, c.most_bytes)), shown_bytes(c.handed_back))
            << c.what;
    }
}

// Keys are counted from the time the console's queue was last empty.
TEST(UnreadKeys, CountsTheKeysPushedSinceTheQueueRanEmpty)
{
    EXPECT_EQ(keys_pushed(fed({"a\x1b[Ab"})), 3u);
    EXPECT_EQ(keys_pushed(fed({"a\x1b[Ib\x1b[99z"})), 2u);
    EXPECT_EQ(keys_pushed(fed({"ab", std::string(queue_read), "c"})), 1u);
    EXPECT_EQ(keys_pushed(fed({"ab", std::string(discard)})), 0u);
}

// Sequences that never end, a byte at a time: nothing they send is kept
// beyond a few dozen bytes, and the keys after them come back whole.
TEST(UnreadKeys, WhatIsKeptStaysBoundedUnderSequencesThatNeverEnd)
{
    const struct {
        const char* what;
        std::string start;
        std::string body;
        std::string end;
    } floods[] = {
        {"a CSI", "\x1b[", "1;", "m"},
        {"an OSC 52", "\x1b]52;c;", "QUJD", "\x1b\\"},
        {"a DCS", "\x1bP1$r", "0;", "\x1b\\"},
    };
    for (const auto& flood : floods) {
        UnreadKeys keys{};
        KeyDecoder decoder{};
        const std::string input = flood.start + repeated(flood.body, 250000) + flood.end + "ab";
        for (const char byte : input) {
            feed(keys, decoder, byte);
            ASSERT_LE(keys.recent_bytes.size(), 128u) << flood.what;
            ASSERT_LE(keys.pushed_bytes.size(), 2u) << flood.what;
        }
        EXPECT_EQ(bytes_to_hand_back(keys, 2, 4095), "ab") << flood.what;
    }
}

}  // namespace
