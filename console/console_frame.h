// What the console shows, as one value: the cells, which of them a picture
// drew, the colours the DAC gives the text colours, and the cursor. The console hands a device a frame at
// each present; a device shows it and needs nothing else of the console.
#pragma once

#include <array>
#include <cstdint>

using Colour = std::uint8_t;     // 0..15; backgrounds 0..7
using Attribute = std::uint8_t;  // bits 0-3 foreground, 4-6 background, 7 blink

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;

// 25 rows of 80 cells from the top left: a character byte (code page 437),
// then its attribute.
using ScreenImage = std::array<std::uint8_t, screen_columns * screen_rows * 2>;

// One DAC register: 6-bit red, green and blue. The DAC holds 256 of them,
// a frame the 64 of text mode, and the fades the colours they saved.
struct DacEntry {
    std::uint8_t red = 0;  // each 0..63
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const DacEntry&, const DacEntry&) = default;
};

// A 6-bit component as the DAC puts it out, to the nearest 8-bit value.
constexpr std::uint8_t dac_component_8bit(std::uint8_t component)
{
    return static_cast<std::uint8_t>((component * 255 + 31) / 63);
}

// The 16 text colours as their DAC registers show them now, and as they
// were at start-up.
struct TextPalette {
    std::array<DacEntry, 16> current{};
    std::array<DacEntry, 16> start_up{};
    friend bool operator==(const TextPalette&, const TextPalette&) = default;
};

struct CursorState {
    int column = 1;
    int row = 1;
    std::uint8_t start_line = 6;
    std::uint8_t end_line = 7;
    bool shown() const { return start_line != 0x26; }
    friend bool operator==(const CursorState&, const CursorState&) = default;
};

inline constexpr int text_register_count = 64;  // the registers text mode loads

// What drew a cell as it looks now: one of the two full-screen pictures, or
// none (text written there, or the screen cleared).
enum class Picture : std::uint8_t { none, title, form };
using PictureMarks = std::array<Picture, screen_columns * screen_rows>;  // row after row

struct ConsoleFrame {
    ScreenImage cells{};
    TextPalette palette{};
    CursorState cursor{};
    Attribute attribute = 0x07;                             // the current attribute, for what comes next
    std::array<DacEntry, text_register_count> registers{};  // DAC registers 0..63
    PictureMarks pictures{};
    // While console_read_line reads a line: how many characters it holds,
    // echoed in the cells just before the cursor. 0 otherwise.
    int typed_length = 0;
    friend bool operator==(const ConsoleFrame&, const ConsoleFrame&) = default;
};
