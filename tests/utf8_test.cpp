// UTF-8 both ways: one table of byte strings, each decoded a byte at a time
// and as a whole text, and every code point encoded and read back.
#include "console/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct Utf8Case {
    const char* name;
    std::string_view bytes;
    std::u32string characters;  // what a whole text gives; empty: refused
};

/* clang-format off */  // one case a row, a split literal on one line
const Utf8Case cases[] = {
    // every length, at both ends of its range
    {"ASCII", "a\x7f", U"a\x7f"},
    {"NUL is a character", std::string_view("\0", 1), std::u32string(1, U'\0')},
    {"two bytes", "\xc2\x80\xdf\xbf", U"\u0080\u07ff"},
    {"three bytes", "\xe0\xa0\x80\xef\xbf\xbf", U"\u0800\uffff"},
    {"around the surrogates", "\xed\x9f\xbf\xee\x80\x80", U"\ud7ff\ue000"},
    {"four bytes", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", U"\U00010000\U0010ffff"},
    {"code page 437's glyphs", "\xc3\xa9\xc2\xbd\xe2\x96\x91\xe2\x94\x80", U"é½░─"},
    // overlong forms
    {"NUL in two bytes", "\xc0\x80", U""},
    {"'A' in two bytes", "\xc1\x81", U""},
    {"U+07FF in three bytes", "\xe0\x9f\xbf", U""},
    {"U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", U""},
    // surrogates, and beyond U+10FFFF
    {"the first surrogate", "\xed\xa0\x80", U""},
    {"the last surrogate", "\xed\xbf\xbf", U""},
    {"U+110000", "\xf4\x90\x80\x80", U""},
    {"a lead of five bytes", "\xf8\x88\x80\x80\x80", U""},
    {"F5", "\xf5\x80\x80\x80", U""},
    {"FF", "\xff", U""},
    // broken sequences
    {"a lone continuation", "\x80", U""},
    {"a lead then ASCII", "\xc3" "a", U""},
    {"cut short at the end", "ab\xe2\x96", U""},
    {"a lead then a lead", "\xe2\xe2\x96\x91", U""},
};
// clang-format on

// Fed a byte at a time, a refused byte is not taken: it is fed again to a
// fresh decoder, as the key decoder does. What comes out, and whether
// anything was refused.
std::u32string fed_byte_by_byte(std::string_view bytes, bool& refused)
{
    std::u32string characters;
    Utf8Decoder decoder;
    refused = false;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        Utf8Step step = utf8_feed(decoder, static_cast<std::uint8_t>(bytes[at]));
        if (step == Utf8Step::refused) {
            refused = true;
            step = utf8_feed(decoder, static_cast<std::uint8_t>(bytes[at]));
        }
        if (step == Utf8Step::character)
            characters += decoder.code_point;
    }
    refused = refused || utf8_busy(decoder);
    return characters;
}

TEST(Utf8, WholeTextsAndBytesOneByOneRefuseTheSameForms)
{
    for (const Utf8Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::optional<std::u32string> whole = utf8_decode(test.bytes);
        bool refused = false;
        const std::u32string fed = fed_byte_by_byte(test.bytes, refused);
        if (test.characters.empty()) {
            EXPECT_FALSE(whole.has_value());
            EXPECT_TRUE(refused);
        } else {
            EXPECT_TRUE(whole == test.characters);
            EXPECT_FALSE(refused);
            EXPECT_TRUE(fed == test.characters);
        }
    }
}

// A byte that makes a character impossible is refused as it comes, and the
// decoder then takes it afresh: a lead that broke a character starts its own.
TEST(Utf8, TheByteThatBreaksACharacterIsRefusedThenStartsAfresh)
{
    struct Case {
        const char* name;
        std::string_view bytes;
        std::u32string characters;
    };
    /* clang-format off */  // one case a row, a split literal on one line
    const Case cases[] = {
        {"ASCII after a lead", "\xc3" "a", U"a"},
        {"a lead after a lead", "\xe2\xe2\x96\x91", U"░"},
        {"a surrogate's second byte, then ASCII", "\xed\xa0" "b", U"b"},
        {"a lone continuation is dropped", "\x80z", U"z"},
    };
    // clang-format on
    for (const Case& test : cases) {
        bool refused = false;
        EXPECT_TRUE(fed_byte_by_byte(test.bytes, refused) == test.characters) << test.name;
        EXPECT_TRUE(refused) << test.name;
    }
}

TEST(Utf8, NextStepsOverOneCharacterAndStopsWhereTheTextIsNotUtf8)
{
    const std::string_view text = "a\xc3\xa9\xc0\x80";
    std::size_t at = 0;
    EXPECT_TRUE(utf8_next(text, at) == U'a');
    EXPECT_EQ(at, 1u);
    EXPECT_TRUE(utf8_next(text, at) == U'é');
    EXPECT_EQ(at, 3u);
    EXPECT_FALSE(utf8_next(text, at).has_value());
    std::size_t end = text.size();
    EXPECT_FALSE(utf8_next(text, end).has_value());  // nothing left
}

// Every code point but the surrogates, encoded, its size said and decoded
// again.
TEST(Utf8, EveryCodePointEncodesAndDecodesBack)
{
    for (char32_t character = 0; character <= 0x10FFFF; ++character) {
        if (character >= 0xD800 && character <= 0xDFFF)
            continue;
        std::string bytes;
        append_utf8(bytes, character);
        ASSERT_EQ(bytes.size(), utf8_size(character)) << std::hex << static_cast<std::uint32_t>(character);
        std::size_t at = 0;
        ASSERT_TRUE(utf8_next(bytes, at) == character) << std::hex << static_cast<std::uint32_t>(character);
        ASSERT_EQ(at, bytes.size()) << std::hex << static_cast<std::uint32_t>(character);
    }
}

// The decoder runs while compiling too (the screen pictures are read so).
static_assert([] {
    std::size_t at = 0;
    return utf8_next("\xe2\x96\x92", at) == U'▒' && at == 3;
}());

}  // namespace
