// The page's screen as the VGA paints it: glyphs and their ninth column,
// colours from the DAC, the cursor's lines and blinking, and which cells a
// change repaints.
#include "web/screen_painter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "web/cursor_look.h"

void PrintTo(const CursorLines& lines, std::ostream* out)
{
    *out << "lines " << lines.first << " to " << lines.last;
}

namespace {

constexpr std::uint8_t pattern_glyph = 'A';
constexpr std::uint8_t full_block = 0xDB;

// A font of blanks but for a few glyphs, each row a different pattern with
// its last pixel set, so that the ninth column shows what it repeats.
PcFont fixture_font()
{
    PcFont font{};
    for (const int glyph : {int{pattern_glyph}, 0xBF, 0xC0, 0xC4, 0xDF, 0xE0}) {
        for (int row = 0; row < glyph_rows; ++row)
            font[static_cast<std::size_t>(glyph * glyph_rows + row)] = static_cast<std::uint8_t>((0x80 >> (row % 7)) |
                                                                                                 1);
    }
    for (int row = 0; row < glyph_rows; ++row)
        font[static_cast<std::size_t>(full_block * glyph_rows + row)] = 0xFF;
    return font;
}

const PcFont font = fixture_font();

// Blanks in light grey on black, the text colours the start-up ones.
ConsoleFrame blank_frame()
{
    ConsoleFrame frame{};
    for (std::size_t i = 0; i < frame.cells.size(); i += 2) {
        frame.cells[i] = ' ';
        frame.cells[i + 1] = 0x07;
    }
    const DacEntry text_colours[16] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    for (std::size_t c = 0; c < 16; ++c)
        frame.palette.current[c] = frame.palette.start_up[c] = text_colours[c];
    frame.cursor.start_line = 0x26;  // hidden unless a test shows it
    return frame;
}

void put(ConsoleFrame& frame, int column, int row, std::uint8_t glyph, Attribute attribute)
{
    const std::size_t at = static_cast<std::size_t>(((row - 1) * screen_columns + column - 1) * 2);
    frame.cells[at] = glyph;
    frame.cells[at + 1] = attribute;
}

Pixel pixel_at(const ScreenPainter& painter, int x, int y)
{
    return painter.pixels[static_cast<std::size_t>(y * screen_width + x)];
}

// The pixel (x, y) of a cell as the VGA makes it: the glyph's 8, then the
// eighth again for C0h to DFh, else the background.
bool glyph_pixel_set(std::uint8_t glyph, int x, int y)
{
    const int row = font[static_cast<std::size_t>(glyph * glyph_rows + y)];
    if (x < 8)
        return (row >> (7 - x)) & 1;
    return glyph >= 0xC0 && glyph <= 0xDF && (row & 1);
}

// Every pixel of the cell, against its glyph in those colours; the cursor's
// lines, if any, all ink.
void expect_cell(const ScreenPainter& painter, int column, int row, std::uint8_t glyph, DacEntry ink, DacEntry paper,
                 CursorLines cursor = {})
{
    for (int y = 0; y < cell_height; ++y) {
        for (int x = 0; x < cell_width; ++x) {
            const bool lit = (y >= cursor.first && y <= cursor.last) || glyph_pixel_set(glyph, x, y);
            ASSERT_EQ(pixel_at(painter, (column - 1) * cell_width + x, (row - 1) * cell_height + y),
                      pixel_of(lit ? ink : paper))
                << "cell (" << column << ", " << row << ") glyph " << int(glyph) << " pixel " << x << ", " << y;
        }
    }
}

// The damaged columns of each row, as "row:first-last" words.
std::string damage_of(const ScreenPainter& painter)
{
    std::string text;
    for (int row = 0; row < screen_rows; ++row) {
        const RowDamage& damage = painter.damage[static_cast<std::size_t>(row)];
        if (!damage.none())
            text += (text.empty() ? "" : " ") + std::to_string(row + 1) + ":" + std::to_string(damage.first + 1) + "-" +
                    std::to_string(damage.last + 1);
    }
    return text;
}

std::string every_cell()
{
    std::string text;
    for (int row = 1; row <= screen_rows; ++row)
        text += (row > 1 ? " " : "") + std::to_string(row) + ":1-80";
    return text;
}

class ScreenPainterTest : public ::testing::Test {
protected:
    void SetUp() override { painter_start(painter, font); }
    ScreenPainter painter;
};

TEST_F(ScreenPainterTest, PixelsAreRedGreenBlueAlphaInMemoryEachComponentAsTheDacPutsItOut)
{
    const Pixel pixel = pixel_of({63, 32, 1});
    unsigned char bytes[4] = {};
    std::memcpy(bytes, &pixel, sizeof bytes);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], dac_component_8bit(32));
    EXPECT_EQ(bytes[2], dac_component_8bit(1));
    EXPECT_EQ(bytes[3], 255);
}

TEST_F(ScreenPainterTest, EachCellShowsItsGlyphInItsForegroundOnItsBackgroundNinthColumnAsTheVgaMakesIt)
{
    struct Case {
        int column, row;
        std::uint8_t glyph;
        Attribute attribute;
    };
    // Line-drawing codes are C0h to DFh: BFh and E0h just outside. The
    // background takes colours 0 to 7 only; bit 7 does not reach it.
    const Case cases[] = {
        {1, 1, pattern_glyph, 0x1E}, {80, 1, 0xBF, 0x4F},  {1, 25, 0xC0, 0x70},      {80, 25, 0xDF, 0x0A},
        {40, 13, 0xE0, 0x29},        {41, 13, 0xC4, 0xF1}, {2, 1, full_block, 0x3C}, {3, 1, ' ', 0x5B},
    };
    ConsoleFrame frame = blank_frame();
    for (const Case& test : cases)
        put(frame, test.column, test.row, test.glyph, test.attribute);
    painter_paint(painter, frame, true);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.glyph);
        expect_cell(painter, test.column, test.row, test.glyph, frame.palette.current[test.attribute & 15],
                    frame.palette.current[(test.attribute >> 4) & 7]);
    }
    expect_cell(painter, 4, 1, ' ', frame.palette.current[7], frame.palette.current[0]);
}

TEST_F(ScreenPainterTest, TheFirstPaintPaintsEverythingAndTheSameFrameAgainNothing)
{
    const ConsoleFrame frame = blank_frame();
    painter_paint(painter, frame, true);
    EXPECT_EQ(damage_of(painter), every_cell());
    painter_paint(painter, frame, true);
    EXPECT_EQ(damage_of(painter), "");
}

TEST_F(ScreenPainterTest, AChangeRepaintsTheCellsThatLookDifferentAndNoOthers)
{
    ConsoleFrame frame = blank_frame();
    put(frame, 10, 3, pattern_glyph, 0x07);
    put(frame, 14, 3, pattern_glyph, 0x07);
    put(frame, 20, 5, pattern_glyph, 0x0F);
    put(frame, 30, 7, full_block, 0x07);
    put(frame, 31, 7, full_block, 0x0F);
    painter_paint(painter, frame, true);

    struct Case {
        const char* change;
        void (*apply)(ConsoleFrame&);
        std::string damage;
    };
    /* clang-format off */  // one case a row, its change included
    const Case cases[] = {
        // A fade step: light grey dims. Its letters and full block change;
        // blanks in light grey on black look the same and stay.
        {"colour 7", [](ConsoleFrame& f) { f.palette.current[7] = {21, 21, 21}; }, "3:10-14 7:30-30"},
        // Black lightens: every cell with background 0.
        {"colour 0", [](ConsoleFrame& f) { f.palette.current[0] = {1, 1, 1}; }, every_cell()},
        {"a colour no cell uses", [](ConsoleFrame& f) { f.palette.current[5] = {1, 2, 3}; }, ""},
        {"a glyph", [](ConsoleFrame& f) { put(f, 50, 20, 0xC4, 0x07); }, "20:50-50"},
        {"a blank for another blank", [](ConsoleFrame& f) { put(f, 50, 20, 0, 0x07); }, ""},
        {"the attribute of a blank, background the same", [](ConsoleFrame& f) { put(f, 50, 20, ' ', 0x0C); }, ""},
        {"the background of a full block", [](ConsoleFrame& f) { put(f, 30, 7, full_block, 0x47); }, ""},
        {"the blink bit", [](ConsoleFrame& f) { put(f, 10, 3, pattern_glyph, 0x87); }, ""},
    };
    // clang-format on
    for (const Case& test : cases) {
        SCOPED_TRACE(test.change);
        ConsoleFrame changed = frame;
        test.apply(changed);
        ScreenPainter fresh;
        painter_start(fresh, font);
        painter_paint(fresh, frame, true);
        painter_paint(fresh, changed, true);
        EXPECT_EQ(damage_of(fresh), test.damage);
    }
}

TEST_F(ScreenPainterTest, APaintLeavesThePixelsOfUnchangedCellsAlone)
{
    ConsoleFrame frame = blank_frame();
    put(frame, 10, 3, pattern_glyph, 0x07);
    painter_paint(painter, frame, true);
    const std::size_t marked = static_cast<std::size_t>(5 * cell_height * screen_width + 40 * cell_width);
    painter.pixels[marked] = 0x12345678;  // a blank on black, cell (41, 6)
    frame.palette.current[7] = {0, 0, 0};
    painter_paint(painter, frame, true);
    EXPECT_EQ(painter.pixels[marked], 0x12345678u);
    expect_cell(painter, 10, 3, pattern_glyph, {0, 0, 0}, {0, 0, 0});
}

TEST_F(ScreenPainterTest, TheCursorIsItsLinesInTheForegroundOfItsCellWhileLit)
{
    ConsoleFrame frame = blank_frame();
    put(frame, 5, 2, pattern_glyph, 0x1E);
    frame.cursor = {5, 2, 6, 7};
    painter_paint(painter, frame, true);
    expect_cell(painter, 5, 2, pattern_glyph, frame.palette.current[14], frame.palette.current[1], {13, 14});

    painter_paint(painter, frame, false);
    EXPECT_EQ(damage_of(painter), "2:5-5");
    expect_cell(painter, 5, 2, pattern_glyph, frame.palette.current[14], frame.palette.current[1]);

    frame.cursor.start_line = 0x26;
    painter_paint(painter, frame, true);
    EXPECT_EQ(damage_of(painter), "");

    // Shown again, at another cell: the cell it left and the one it lights.
    frame.cursor = {5, 2, 5, 6};
    painter_paint(painter, frame, true);
    frame.cursor.column = 79;
    frame.cursor.row = 25;
    painter_paint(painter, frame, true);
    EXPECT_EQ(damage_of(painter), "2:5-5 25:79-79");
    expect_cell(painter, 79, 25, ' ', frame.palette.current[7], frame.palette.current[0], {13, 14});
    expect_cell(painter, 5, 2, pattern_glyph, frame.palette.current[14], frame.palette.current[1]);

    // Over a blank the cursor shows its foreground, so a fade repaints it.
    frame.palette.current[7] = {10, 10, 10};
    painter_paint(painter, frame, true);
    EXPECT_EQ(damage_of(painter), "25:79-79");
}

TEST_F(ScreenPainterTest, WithoutTheFocusTheCursorIsTheOutlineOfItsCellLitOrNot)
{
    ConsoleFrame frame = blank_frame();
    put(frame, 5, 2, pattern_glyph, 0x1E);
    frame.cursor = {5, 2, 6, 7};
    painter_paint(painter, frame, true);
    for (bool lit : {true, false}) {
        SCOPED_TRACE(lit ? "lit" : "dark");
        painter_paint(painter, frame, lit, false);
        for (int y = 0; y < cell_height; ++y)
            for (int x = 0; x < cell_width; ++x) {
                const bool edge = y == 0 || y == cell_height - 1 || x == 0 || x == cell_width - 1;
                const bool set = edge || glyph_pixel_set(pattern_glyph, x, y);
                ASSERT_EQ(pixel_at(painter, 4 * cell_width + x, cell_height + y),
                          pixel_of(frame.palette.current[set ? 14 : 1]))
                    << x << ", " << y;
            }
    }
    // A hidden cursor stays hidden; the focus back, it is its lines again.
    frame.cursor.start_line = 0x26;
    painter_paint(painter, frame, true, false);
    expect_cell(painter, 5, 2, pattern_glyph, frame.palette.current[14], frame.palette.current[1]);
    frame.cursor.start_line = 6;
    painter_paint(painter, frame, true, true);
    expect_cell(painter, 5, 2, pattern_glyph, frame.palette.current[14], frame.palette.current[1], {13, 14});
}

TEST(CursorLook, ShapesAsTheVgaFitsThemToItsCell)
{
    struct Case {
        int start, end;
        CursorLines lines;
    };
    /* clang-format off */  // a row for each kind of cursor
    const Case cases[] = {
        // thin cursors at the foot of the 8-line cell: at the foot, line 15 below
        {6, 7, {13, 14}}, {5, 6, {13, 14}}, {7, 7, {14, 14}}, {5, 7, {12, 14}},
        // tall ones grow to the foot, from the top or from the middle
        {0, 7, {0, 15}}, {2, 7, {2, 15}}, {3, 7, {8, 15}}, {4, 7, {8, 15}},
        // in the top half: as given
        {0, 1, {0, 1}}, {1, 3, {1, 3}},
        // lines of the 16-line cell itself
        {13, 14, {13, 14}}, {12, 20, {12, 15}}, {16, 17, {}},
        // hidden: start bits 5 and 6, or a start below the end
        {0x26, 7, {}}, {0x20, 7, {}}, {0x46, 7, {}}, {0x66, 7, {}}, {7, 6, {}},
    };
    // clang-format on
    for (const Case& test : cases)
        EXPECT_EQ(cursor_scan_lines(static_cast<std::uint8_t>(test.start), static_cast<std::uint8_t>(test.end)),
                  test.lines)
            << test.start << ", " << test.end;
}

TEST(CursorLook, BlinksAtTheVgaRateLitFirst)
{
    // 16 frames of the 70 Hz text mode lit, 16 dark: 228.3 ms each.
    struct Case {
        double elapsed_ms;
        bool lit;
    };
    const Case cases[] = {{0, true},   {228, true},  {228.4, false},  {456, false},   {456.7, true},
                          {684, true}, {685, false}, {10'000, false}, {10'046, true}, {-5, true}};
    for (const Case& test : cases)
        EXPECT_EQ(cursor_blink_lit(test.elapsed_ms), test.lit) << test.elapsed_ms;
}

TEST(CursorLook, WaitingUntilTheNextChangeAlwaysGetsPastIt)
{
    // Summing the waits as a timer would: each lands on the next change,
    // never short of it, however the sums round.
    double elapsed_ms = 0;
    for (int change = 1; change <= 2000; ++change) {
        const double wait_ms = ms_until_blink_change(elapsed_ms);
        ASSERT_GT(wait_ms, cursor_blink_phase_ms / 2) << change;
        elapsed_ms += wait_ms;
        ASSERT_EQ(cursor_blink_lit(elapsed_ms), change % 2 == 0) << change;
    }
    EXPECT_NEAR(ms_until_blink_change(100), cursor_blink_phase_ms - 100, 1e-9);
}

}  // namespace
