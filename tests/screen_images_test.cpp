/*
 * Checks two text-mode pictures, a title and a form, cell by cell against the layout other code
 * relies on, and then that showing one copies it to the console. The helpers turn 1-based screen
 * positions into offsets in an image of character and attribute bytes, and the tests walk rows and
 * columns through them. The picture tests only read constant images. Those that show an image work
 * on shared console state, so each starts the test console afresh before touching it.
 */
#include "effects/screen_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/text_console.h"
#include "tests/support/test_device.h"

namespace {

// An attribute byte holds the background in its high four bits and the foreground in its low four,
// so 0x07 and 0x0F both stand on black.
constexpr std::uint8_t grey = 0x07;
constexpr std::uint8_t white = 0x0F;
constexpr std::uint8_t blank = ' ';

// Positions as on the screen: column 1..80, row 1..25.
std::uint8_t character_at(const ScreenImage& image, int column, int row)
{
    // A cell is two bytes, the character first. Column 5, row 7 gives (6 * 80 + 4) * 2 = 968.
    // Nothing checks the range: column 0 in row 1 would give a negative number that the cast turns
    // into a huge index.
    return image[static_cast<std::size_t>(((row - 1) * screen_columns + column - 1) * 2)];
}

std::uint8_t attribute_at(const ScreenImage& image, int column, int row)
{
    // The attribute follows its character, so column 5, row 7 is at byte 969.
    return image[static_cast<std::size_t>(((row - 1) * screen_columns + column - 1) * 2 + 1)];
}

std::string where(int column, int row)
{
    return "column " + std::to_string(column) + ", row " + std::to_string(row);
}

// The frame the application form writes into, cell by cell.
struct FrameArea {
    // Rows and columns are 1-based and both ends are included, so 18 to 20 is three cells.
    int first_row;
    int last_row;
    int first_column;
    int last_column;
    std::uint8_t character;
    std::uint8_t attribute;
};

// Together these areas cover rows 21 to 25 from edge to edge, except the top edge at row 21,
// columns 18 to 63, which has its own test. Row 22, for example, splits into 17 + 3 + 40 + 3 + 17
// = 80 cells. A change to the frame's size has to move the neighbouring areas too.
const FrameArea frame_areas[] = {
    // left and right sides
    {22, 22, 18, 20, '$', white},
    {22, 22, 61, 63, '$', white},
    {23, 23, 18, 20, 'a', grey},
    {23, 23, 61, 63, 'a', grey},
    {24, 24, 18, 20, '$', grey},
    {24, 24, 61, 63, '$', grey},
    // the empty interior, white so that what the form writes there is white
    {22, 24, 21, 60, blank, white},
    // bottom edge
    {25, 25, 18, 63, '"', grey},
    // beside the frame
    {21, 25, 1, 17, blank, grey},
    {21, 25, 64, 80, blank, grey},
};

TEST(FormImage, FrameHoldsExactlyItsCells)
{
    for (const FrameArea& area : frame_areas) {
        for (int row = area.first_row; row <= area.last_row; ++row) {
            for (int column = area.first_column; column <= area.last_column; ++column) {
                EXPECT_EQ(character_at(form_image, column, row), area.character) << where(column, row);
                EXPECT_EQ(attribute_at(form_image, column, row), area.attribute) << where(column, row);
            }
        }
    }
}

// Pins no exact characters, only that the edge has no gap and that both colours occur somewhere
// along it.
TEST(FormImage, TopEdgeSpansTheFrameInBothColours)
{
    bool has_grey = false;
    bool has_white = false;
    for (int column = 18; column <= 63; ++column) {
        EXPECT_NE(character_at(form_image, column, 21), blank) << where(column, 21);
        has_grey = has_grey || attribute_at(form_image, column, 21) == grey;
        has_white = has_white || attribute_at(form_image, column, 21) == white;
    }
    EXPECT_TRUE(has_grey);
    EXPECT_TRUE(has_white);
}

TEST(FormImage, LogoStandsAboveTheFrame)
{
    int logo_cells = 0;
    // Stops at row 20 because the frame's top edge is in row 21 and would add to the count.
    for (int row = 5; row <= 20; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            if (character_at(form_image, column, row) != blank)
                ++logo_cells;
        }
    }
    EXPECT_GT(logo_cells, 200);  // big letters, not a stray mark
}

// What both pictures share: two attributes and a small set of characters.
struct PictureCase {
    // The image is held by pointer, so the table refers to the pictures themselves and copies none
    // of them.
    const char* name;
    const ScreenImage* image;
    std::string high_characters;  // code page 437 codes above 127 it may use
};

const PictureCase picture_cases[] = {
    {"title_image", &title_image, "\xAB\xAC\xB0\xB1\xC4\xFD"},
    {"form_image", &form_image, "\xFD"},
};

// Rejects every other attribute, including any with a background bit set, since both allowed
// values have a high half of zero.
TEST(ScreenImages, UseOnlyGreyAndWhiteOnBlack)
{
    for (const PictureCase& picture : picture_cases) {
        for (int row = 1; row <= screen_rows; ++row) {
            for (int column = 1; column <= screen_columns; ++column) {
                const std::uint8_t attribute = attribute_at(*picture.image, column, row);
                EXPECT_TRUE(attribute == grey || attribute == white)
                    << picture.name << " " << where(column, row) << ": " << int{attribute};
            }
        }
    }
}

TEST(ScreenImages, UseOnlyPrintableAsciiAndTheirHighCharacters)
{
    for (const PictureCase& picture : picture_cases) {
        for (int row = 1; row <= screen_rows; ++row) {
            for (int column = 1; column <= screen_columns; ++column) {
                const std::uint8_t code = character_at(*picture.image, column, row);
                const bool ascii = code >= 32 && code <= 126;
                // The string holds plain chars, which may be signed, so the code is cast to char
                // to compare like with like. Code 0xFD is found as the same char that "\xFD"
                // stores.
                const bool high = picture.high_characters.find(static_cast<char>(code)) != std::string::npos;
                EXPECT_TRUE(ascii || high) << picture.name << " " << where(column, row) << ": " << int{code};
            }
        }
    }
}

// Column 16 to 61 of row 24 is kept clear within the wave for the key prompt; wave characters
// there would show around the text.
TEST(TitleImage, BlankRowsAndTheKeyPromptSpan)
{
    for (int row : {1, 2, 14}) {
        for (int column = 1; column <= screen_columns; ++column) {
            EXPECT_EQ(character_at(title_image, column, row), blank) << where(column, row);
        }
    }
    for (int column = 16; column <= 61; ++column) {
        EXPECT_EQ(character_at(title_image, column, 24), blank) << where(column, 24);
    }
}

// First columns, 1-based. With a width of 8 the pillars take columns 8-15, 23-30, 36-43, 49-56 and
// 64-71. The tests for the pillars, for the space between them and for the band all depend on
// these numbers.
constexpr int pillar_first_columns[] = {8, 23, 36, 49, 64};
constexpr int pillar_width = 8;

bool in_a_pillar(int column)
{
    for (int first : pillar_first_columns) {
        // The end is exclusive: for the pillar at 8, column 15 is inside and column 16 is not.
        if (column >= first && column < first + pillar_width)
            return true;
    }
    return false;
}

// Counts the cells that are not blank in one pillar's eight columns, from 0 to 8, without regard
// to which characters fill them.
int filled_cells(int row, int first_column)
{
    int filled = 0;
    for (int column = first_column; column < first_column + pillar_width; ++column) {
        if (character_at(title_image, column, row) != blank)
            ++filled;
    }
    return filled;
}

TEST(TitleImage, FivePillarsWithRoundedTops)
{
    for (int first : pillar_first_columns) {
        SCOPED_TRACE("pillar at column " + std::to_string(first));
        // The top widens from row 3 to the full width of the pillar by row 7.
        EXPECT_GT(filled_cells(3, first), 0);
        for (int row = 4; row <= 7; ++row) {
            // Each row is compared with the one above, so the loop starts at row 4. Equal counts
            // pass: the top may keep its width for a row but must not narrow.
            EXPECT_GE(filled_cells(row, first), filled_cells(row - 1, first)) << "row " << row;
        }
        // Row 3 must be short of 8 cells while row 7 has all 8, so a pillar with a flat,
        // full-width top fails.
        EXPECT_LT(filled_cells(3, first), pillar_width);
        // Below the top the pillar is solid, through the band.
        for (int row = 7; row <= 13; ++row) {
            EXPECT_EQ(filled_cells(row, first), pillar_width) << "row " << row;
        }
    }
    // Nothing but the pillars stands above the band.
    for (int row = 3; row <= 10; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            if (in_a_pillar(column))
                continue;
            EXPECT_EQ(character_at(title_image, column, row), blank) << where(column, row);
        }
    }
}

TEST(TitleImage, BandOfLinesAndShadesAcrossTheWidth)
{
    // Blank is not among these, so a gap in the band between the pillars fails as well as a wrong
    // character.
    const std::string band_characters = "-\xC4\xB0\xB1";
    for (int row = 11; row <= 13; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            if (in_a_pillar(column))
                continue;
            const std::uint8_t code = character_at(title_image, column, row);
            EXPECT_NE(band_characters.find(static_cast<char>(code)), std::string::npos)
                << where(column, row) << ": " << int{code};
        }
    }
}

// Counts the title's cells, in rows from first to last inclusive, whose character is any one of
// the codes; a cell counts once however many codes are given.
int count_in_rows(int first_row, int last_row, const std::string& codes)
{
    int count = 0;
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            if (codes.find(static_cast<char>(character_at(title_image, column, row))) != std::string::npos)
                ++count;
        }
    }
    return count;
}

// The half and quarter signs must occur below the band and nowhere in rows 1 to 14. The bottom row
// needs more than 60 of its 80 cells filled with wave characters, which leaves room for ripples.
TEST(TitleImage, RoundShapesAndWaveBelowTheBand)
{
    EXPECT_GT(count_in_rows(15, 25, "\xAB"), 0);  // one half
    EXPECT_GT(count_in_rows(15, 25, "\xAC"), 0);  // one quarter
    EXPECT_EQ(count_in_rows(1, 14, "\xAB\xAC"), 0);
    // Each character is counted by itself, as a joint count would pass with one of them missing.
    for (char wave_character : std::string("$Ss:")) {
        EXPECT_GT(count_in_rows(24, 25, std::string(1, wave_character)), 0) << wave_character;
    }
    // the bottom row is the wave's base, wall to wall except for ripples
    EXPECT_GT(count_in_rows(25, 25, "$Ss:,"), screen_columns * 3 / 4);
}

TEST(ShowImage, CopiesEveryCellAndLeavesCursorAndAttribute)
{
    // The cursor and colours are set after the start and before the picture is shown, so that the
    // later write can tell whether showing it disturbed them.
    start_test_console();
    console_goto(5, 7);
    // Background 1 and foreground 10 make 1 * 16 + 10 = 0x1A, a value the pictures do not use, so
    // the written cell cannot match by chance.
    console_set_background(1);
    console_set_foreground(10);
    show_image(title_image);
    EXPECT_EQ(console_cells, title_image);

    show_image(form_image);
    EXPECT_EQ(console_cells, form_image);

    // The next write lands where the cursor was, in the attribute set before.
    console_write("X");
    EXPECT_EQ(character_at(console_cells, 5, 7), 'X');
    EXPECT_EQ(attribute_at(console_cells, 5, 7), 0x1A);
    // A copy of the form with only column 5, row 7 altered, at bytes 968 and 969. Comparing the
    // whole screen with it shows that the write touched no other cell.
    ScreenImage expected = form_image;
    expected[static_cast<std::size_t>((6 * screen_columns + 4) * 2)] = 'X';
    expected[static_cast<std::size_t>((6 * screen_columns + 4) * 2 + 1)] = 0x1A;
    EXPECT_EQ(console_cells, expected);
}

TEST(ShowImage, TellsTheConsoleWhichPictureItsCellsHold)
{
    struct Case {
        const char* what;
        // A reference, because the object itself matters: a member held by value would be a copy,
        // and the title and form cases would no longer pass the original images.
        const ScreenImage& image;
        Picture picture;
    };
    // Has the same bytes as the title but is another object, and is expected to be marked as no
    // picture. A picture is thus recognised by which image is passed, not by its contents.
    const ScreenImage copy_of_title = title_image;
    const Case cases[] = {
        {"the title", title_image, Picture::title},
        {"the form", form_image, Picture::form},
        {"cells that are neither picture", copy_of_title, Picture::none},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        start_test_console();
        // Marks left from before must be replaced. Starting from the form's mark shows that the
        // title overwrites it and that an unknown image clears it to none.
        console_mark_picture(Picture::form);
        show_image(test.image);
        PictureMarks expected{};
        // Every mark must carry the picture shown, so a partly updated set fails.
        expected.fill(test.picture);
        EXPECT_EQ(console_frame().pictures, expected);
    }
}

}  // namespace
