// The colour hardware's ports and the fades built on them.
#include <gtest/gtest.h>

#include <cmath>

#include "console/vga_dac.h"
#include "effects/palette_fades.h"
#include "tests/support/test_device.h"

namespace {

class PaletteFades : public ::testing::Test {
protected:
    // Each test changes registers, so each begins on a freshly started console with the default
    // colours loaded.
    void SetUp() override { start_test_console(); }
};

// A text colour reaches its DAC register through a mapping that is not the identity: colour 6 uses
// register 20 and colours 8 to 15 lie from 56 up. Components run from 0 to 63.
TEST_F(PaletteFades, TheTextModeColoursAndTheirRegisters)
{
    struct Case {
        int colour, register_index;
        DacEntry rgb;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 0}},      {1, 1, {0, 0, 42}},     {2, 2, {0, 42, 0}},     {4, 4, {42, 0, 0}},
        {6, 20, {42, 21, 0}},   {7, 7, {42, 42, 42}},   {8, 56, {21, 21, 21}},  {9, 57, {21, 21, 63}},
        {10, 58, {21, 63, 21}}, {14, 62, {63, 63, 21}}, {15, 63, {63, 63, 63}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(dac_register_of_colour(test.colour), test.register_index) << test.colour;
        EXPECT_EQ(dac_register(test.register_index), test.rgb) << test.colour;
    }
}

// The expected value is component * 255 / 63, rounded: 1 gives 4.05 and so 4, 32 gives 129.5 and
// so 130, and 63 gives exactly 255.
TEST_F(PaletteFades, SixBitComponentsScaleToTheNearestEightBitValue)
{
    for (int component = 0; component < 64; ++component)
        EXPECT_EQ(dac_component_8bit(static_cast<std::uint8_t>(component)), std::lround(component * 255.0 / 63))
            << component;
}

// Three data writes fill one register, red, green, blue, and then the index steps on. Only the low
// six bits count: 0xFF is kept as 63 and 0x40 as 0.
TEST_F(PaletteFades, PortsMoveOnAfterBlueAndKeepSixBits)
{
    write_dac_entry(10, 1, 2, 3);
    port_write(dac_data_port, 0xFF);  // the index moved on to 11
    port_write(dac_data_port, 0x40);
    port_write(dac_data_port, 5);
    EXPECT_EQ(dac_register(10), (DacEntry{1, 2, 3}));
    EXPECT_EQ(dac_register(11), (DacEntry{63, 0, 5}));
    const DacEntry read = read_dac_entry(10);
    EXPECT_EQ(read.red, 1);
    EXPECT_EQ(read.green, 2);
    EXPECT_EQ(read.blue, 3);
    // Reading entry 10 took three reads from the data port, so a further read yields the red of
    // register 11.
    EXPECT_EQ(port_read(dac_data_port), 63);  // register 11 next
}

// The result is component * level / 63 with the fraction dropped: 42 at level 32 is 21.3 and
// becomes 21, 21 at level 62 is 20.7 and becomes 20.
TEST_F(PaletteFades, BrightnessScalesTheSavedColoursTruncating)
{
    struct Case {
        std::uint8_t component, level, result;
    };
    /* clang-format off */  // a row for each component
    const Case cases[] = {
        {63, 0, 0}, {63, 1, 1}, {63, 32, 32}, {63, 63, 63},
        {42, 0, 0}, {42, 1, 0}, {42, 32, 21}, {42, 63, 42},
        {21, 32, 10}, {21, 62, 20},
    };
    // clang-format on
    for (const Case& test : cases) {
        // The case before left register 5 dimmed and its colour saved, so each case starts over.
        start_test_console();
        write_dac_entry(5, test.component, test.component, test.component);
        // set_brightness scales the saved colours, not those in the registers. The fade out is
        // what saves the new colour of register 5, and it must come before.
        fade_out(0);
        set_brightness(test.level);
        EXPECT_EQ(dac_register(5).red, test.result) << int(test.component) << " at " << int(test.level);
        EXPECT_EQ(dac_register(5).blue, test.result);
    }
}

TEST_F(PaletteFades, FadeOutSavesTheColoursAndEndsBlack)
{
    fade_out(40);
    // The argument is the delay of one step in milliseconds, and a fade has 64 steps: 2560 ms
    // here.
    EXPECT_EQ(test_delay_total_ms(), 64 * 40);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(dac_register(i), DacEntry{}) << i;
        // The colours are saved before the first step darkens them, so the saved palette still has
        // the defaults once the registers are black.
        EXPECT_EQ(saved_palette()[static_cast<std::size_t>(i)], dac_default_colour(i)) << i;
    }
    EXPECT_EQ(dac_register(64), dac_default_colour(64));  // registers above 63 untouched
}

TEST_F(PaletteFades, FadeInRestoresTheSavedColours)
{
    fade_out(40);
    fade_in(10);
    EXPECT_EQ(test_delay_total_ms(), 64 * 40 + 64 * 10);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(dac_register(i), dac_default_colour(i)) << i;
}

// Every fade out saves afresh. The second one finds black registers and overwrites the saved
// defaults, so the fade in has only black to scale.
TEST_F(PaletteFades, ASecondFadeOutOnABlackScreenCapturesBlack)
{
    fade_out(0);
    fade_out(0);
    fade_in(0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(dac_register(i), DacEntry{}) << i;
}

}  // namespace

// Its own program, so that nothing has faded out before it.
TEST(PaletteFadesAtStartUp, FadeInWithoutFadeOutStaysBlack)
{
    // Starting the console loads default colours into the registers but leaves the saved palette
    // at zero, and the fade in writes scaled saved colours over the defaults.
    start_test_console();
    fade_in(0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(dac_register(i), DacEntry{}) << i;
}
