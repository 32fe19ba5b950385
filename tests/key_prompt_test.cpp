// The key prompt's sweep, frame by frame, and the fades' timing, through
// the scripted program; the prompt's rules for keys through the test device.
#include <gtest/gtest.h>

#include "console/console_device.h"
#include "console/text_console.h"
#include "effects/key_prompt.h"
#include "tests/scenario.h"
#include "tests/support/test_device.h"

namespace {

constexpr long long fade_40 = 64 * 40;
constexpr long long fade_10 = 64 * 10;
constexpr long long frame_ms = 50;
constexpr long long sweep = 37 * frame_ms;
constexpr long long title_shown = fade_40 + fade_10;

constexpr std::u32string_view plain_line = U"destroy your enter key  yek retne ruoy yortsed";
constexpr int white = 0x0F, green = 0x02, light_green = 0x0A;

// The sweep as the applicant sees it: in frame 1 the first letter from each
// end is green; in frames 2 to 19 the pair moves in a letter a frame, green
// in front and light green behind; frame 20 swaps the two; in frames 21 to
// 36 it moves back out as far as the second and third letters; frame 37 is
// all white. Letters are counted from each end, skipping blanks.
int letter_colour(int frame, int letter_from_end)
{
    int green_letter = 0, light_green_letter = 0;
    if (frame == 1) {
        green_letter = 1;
    } else if (frame <= 19) {
        green_letter = frame;
        light_green_letter = frame - 1;
    } else if (frame == 20) {
        green_letter = 18;
        light_green_letter = 19;
    } else if (frame <= 36) {
        green_letter = 38 - frame;
        light_green_letter = 39 - frame;
    }
    if (letter_from_end == green_letter)
        return green;
    if (letter_from_end == light_green_letter)
        return light_green;
    return white;
}

// The prompt's line as `frame` shows it, the cursor hidden.
void expect_frame(const ConsoleState& state, int frame)
{
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_EQ(state.text(24, 16, 46), plain_line);
    int left_letter = 0;
    for (int i = 0; i < 23; ++i) {
        if (plain_line[static_cast<std::size_t>(i)] == U' ')
            continue;
        ++left_letter;
        const int expected = letter_colour(frame, left_letter);
        EXPECT_EQ(state.attribute_at(16 + i, 24), expected) << "letter " << left_letter << " from the left";
        EXPECT_EQ(state.attribute_at(61 - i, 24), expected) << "letter " << left_letter << " from the right";
    }
    EXPECT_FALSE(state.cursor_shown);
    EXPECT_EQ(state.cursor_start, 0x26);
}

// Halfway through frame `frame` (1 to 37) of sweep `sweep_index` (from 0)
// of the title's prompt.
long long during_frame(long long sweep_index, int frame)
{
    return title_shown + sweep_index * sweep + (frame - 1) * frame_ms + frame_ms / 2;
}

TEST(KeyPromptSweep, EveryFrameColoursItsLetters)
{
    std::string script;
    for (int frame = 1; frame <= 37; ++frame)
        script += at(during_frame(0, frame), "snap frame" + std::to_string(frame));
    script += at(title_shown + sweep + 10, "key Esc");  // ends the run on the title line
    const ScriptRun run = run_script(script);
    ASSERT_EQ(run.snaps.size(), 37u);
    for (int frame = 1; frame <= 37; ++frame)
        expect_frame(run.snap("frame" + std::to_string(frame)).state, frame);
}

// However long the prompt waits, each frame shows at its own time and the
// key takes effect at the end of the sweep it came in, as if every sweep
// before had been drawn; the longest waits reach the end of the virtual
// clock (10^18 ms).
TEST(KeyPromptSweep, ALongWaitShowsEachFrameAtItsTimeAndTheKeyAfterItsSweep)
{
    constexpr long long clock_limit_ms = 1'000'000'000'000'000'000;
    const long long last_sweep = (clock_limit_ms - title_shown - 1) / sweep - 1;
    for (long long sweeps : {2LL, 3LL, 1000LL, 5'405'405'405LL, 999'999'999'999LL, last_sweep}) {
        SCOPED_TRACE(std::to_string(sweeps) + " sweeps");
        const long long middle = sweeps / 2;
        const long long key_at = title_shown + sweeps * sweep + 120;  // during frame 3
        const long long ended_at = title_shown + (sweeps + 1) * sweep;
        const ScriptRun run = run_script(at(title_shown + middle * sweep, "snap between") +
                                         at(during_frame(middle, 20), "snap middle") + at(key_at, "text k") +
                                         at(during_frame(sweeps, 8), "snap keyed") + at(ended_at - 1, "snap last") +
                                         at(ended_at + 1, "snap echoed") + at(ended_at + 1, "key Esc"));
        expect_frame(run.snap("between").state, 37);  // the end of the sweep before
        expect_frame(run.snap("middle").state, 20);
        expect_frame(run.snap("keyed").state, 8);
        expect_frame(run.snap("last").state, 37);
        EXPECT_EQ(run.snap("keyed").state.text(24, 62, 1), U" ");
        EXPECT_EQ(run.snap("echoed").state.text(24, 62, 1), U"k");
        EXPECT_TRUE(run.stalled);  // Esc took the line back; Enter never comes
        EXPECT_EQ(run.time_ms, ended_at + 1);
    }
}

TEST(KeyPromptSweep, AKeyDuringTheSweepTakesEffectOnlyAfterFrame37)
{
    const long long key_at = title_shown + 300;
    const ScriptRun run = run_script(at(key_at, "text k") + at(title_shown + sweep - 1, "snap last frame") +
                                     at(title_shown + sweep + 1, "snap after") +
                                     at(title_shown + sweep + 2, "key Esc"));
    const ConsoleState& last = run.snap("last frame").state;
    EXPECT_EQ(last.text(24, 62, 1), U" ");  // not yet echoed
    for (int column = 16; column <= 61; ++column)
        EXPECT_EQ(last.attribute_at(column, 24), white) << column;
    const ConsoleState& after = run.snap("after").state;
    EXPECT_EQ(after.text(24, 62, 1), U"k");
    EXPECT_TRUE(after.cursor_shown);
    EXPECT_EQ(after.cursor_start, 5);
    EXPECT_EQ(after.cursor_end, 6);
}

TEST(KeyPromptSweep, SweepsAgainUntilAKeyWaits)
{
    const ScriptRun run = run_script(at(title_shown + 2 * sweep + 100, "text k") +
                                     at(title_shown + 3 * sweep + 1, "key Esc") +
                                     at(title_shown + 3 * sweep + 1, "snap echoed"));
    EXPECT_EQ(run.snap("echoed").state.text(24, 62, 1), U"k");
    EXPECT_EQ(run.snap("echoed").time_ms, title_shown + 3 * sweep + 1);
}

TEST(KeyPromptSweep, WithNoKeyToComeTheRunStallsAfterASweep)
{
    const ScriptRun run = run_script("");
    EXPECT_TRUE(run.stalled);
    EXPECT_EQ(run.exit_status, 124);
    EXPECT_EQ(run.time_ms, title_shown + sweep);
}

TEST(Fades, TakeSixtyFourStepsEachWithTheTitleFadingInFaster)
{
    // Level L of a fade-in from t0 with steps of s shows from t0 + L*s.
    const long long title_fade_in = fade_40;
    const ScriptRun run = run_script(at(0, "key Enter") + at(fade_40 / 2 + 5, "snap title fade-out") +
                                     at(title_fade_in + 32 * 10 + 5, "snap title level 32") +
                                     at(title_fade_in + 63 * 10 + 5, "snap title full") +
                                     at(title_shown + sweep + fade_40 + 5, "snap menu level 0") +
                                     at(title_shown + sweep + fade_40 + 62 * 40 + 5, "snap menu level 62") +
                                     at(title_shown + sweep + 2 * fade_40 + 5, "key Esc"));
    auto register_7 = [&run](const char* name) { return run.snap(name).state.dac[7]; };
    auto register_63 = [&run](const char* name) { return run.snap(name).state.dac[63]; };
    // Fade-out from 63 at 40 ms a step: just after 1280 ms level 63 - 32 = 31.
    EXPECT_EQ(register_7("title fade-out"), (std::array<int, 3>{42 * 31 / 63, 42 * 31 / 63, 42 * 31 / 63}));
    EXPECT_EQ(register_7("title level 32"), (std::array<int, 3>{21, 21, 21}));
    EXPECT_EQ(register_63("title level 32"), (std::array<int, 3>{32, 32, 32}));
    EXPECT_TRUE(run.snap("title full").state.full_brightness());
    EXPECT_EQ(register_63("menu level 0"), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(register_63("menu level 62"), (std::array<int, 3>{62, 62, 62}));
    EXPECT_EQ(run.exit_code, 0);
}

class KeyPrompt : public ::testing::Test {
protected:
    void SetUp() override { start_test_console(); }
};

TEST_F(KeyPrompt, AKeyAlreadyWaitingStillGetsOneFullSweepAndStaysWaiting)
{
    type_keys({'q'});
    console_read_key();  // nothing waits now...
    type_keys({'z'});    // ...but this one does before the prompt starts
    const long long before = test_delay_total_ms();
    key_prompt();
    EXPECT_EQ(test_delay_total_ms() - before, sweep);
    EXPECT_TRUE(console_key_waiting());
    EXPECT_EQ(console_read_key(), 'z');
}

TEST_F(KeyPrompt, KeepsTheBackgroundAndSetsOnlyForegrounds)
{
    console_set_background(1);
    type_keys({'z'});
    key_prompt();
    for (int column = 16; column <= 61; ++column)
        EXPECT_EQ(screen_attribute(column, 24), 0x1F) << column;
    EXPECT_EQ(console_attribute(), 0x1F);
    const CursorState cursor = console_cursor();
    EXPECT_EQ(cursor.column, 62);
    EXPECT_EQ(cursor.row, 24);
    EXPECT_EQ(cursor.start_line, 5);
    EXPECT_EQ(cursor.end_line, 6);
}

TEST_F(KeyPrompt, WritesThePlainLineWithARealLineEnd)
{
    console_goto(1, 25);
    console_write("bottom row");
    type_keys({'z'});
    key_prompt();
    // The line end after the plain line on row 24 moved to row 25 without
    // scrolling; the frames then wrote over row 24 again.
    EXPECT_EQ(screen_row(25).substr(0, 10), "bottom row");
    EXPECT_EQ(screen_row(24).substr(15, 46), "destroy your enter key  yek retne ruoy yortsed");
}

}  // namespace
