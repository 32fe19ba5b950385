// The title screen, the style menu and the rejection screen, run whole
// through the scripted program.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/scenario.h"
#include "tests/support/temporary_folder.h"

namespace {

// Virtual times of the screens, from the fades (64 steps) and key prompt
// sweeps (37 frames of 50 ms).
constexpr long long fade_40 = 64 * 40;
constexpr long long fade_10 = 64 * 10;
constexpr long long sweep = 37 * 50;
constexpr long long title_shown = fade_40 + fade_10;              // 3200
// A waiting key does not cut a sweep short. The prompt ends when the running sweep is over, so a
// key typed ahead gives 3200 + 1850 = 5050.
constexpr long long title_left = title_shown + sweep;             // with a key typed ahead
// One fade takes the title out and one brings the menu in, so 5050 + 2 * 2560 = 10170.
constexpr long long menu_shown = title_left + fade_40 + fade_40;  // 10170

// Title left with Enter typed ahead; the menu waits from menu_shown on.
const std::string to_the_menu = "0 key Enter\n";

// Attribute bytes hold the background in the high digit and the foreground in the low one, so 0x19
// is light blue on blue and the other three stand on black.
constexpr int white = 0x0F, light_blue = 0x09, blue = 0x01, highlighted = 0x19;

// Checks row 5 from column 20. The text starts with four blanks, which puts the "s" in column 24
// and the "!" in column 53. The shading runs from white at both ends through light blue to blue.
// Mind the argument order: text_utf8 takes the row first, attribute_at the column first.
void expect_heading(const ConsoleState& state)
{
    EXPECT_EQ(state.text_utf8(5, 20, 34), "    select style of askee binzitz!");
    EXPECT_EQ(state.attribute_at(24, 5), white);       // s
    EXPECT_EQ(state.attribute_at(25, 5), light_blue);  // e
    for (int column = 26; column <= 50; ++column)
        EXPECT_EQ(state.attribute_at(column, 5), blue) << column;
    EXPECT_EQ(state.attribute_at(51, 5), light_blue);  // t
    EXPECT_EQ(state.attribute_at(52, 5), white);       // z
    EXPECT_EQ(state.attribute_at(53, 5), white);       // !
}

// `selected` is 1 for the entry on row 10 and 2 for the one on row 11. The bar covers all 16
// columns of an entry, 31 to 46, including the blank at each end.
void expect_entries(const ConsoleState& state, int selected)
{
    EXPECT_EQ(state.text_utf8(10, 31, 16), " nEWsKEWl aSKeE ");
    EXPECT_EQ(state.text_utf8(11, 31, 16), " oLDsKEWl aSKeE ");
    for (int column = 31; column <= 46; ++column) {
        EXPECT_EQ(state.attribute_at(column, 10), selected == 1 ? highlighted : white) << column;
        EXPECT_EQ(state.attribute_at(column, 11), selected == 2 ? highlighted : white) << column;
    }
    // The bar must stop at the entry's edges. One cell to the left and one to the right are
    // sampled, and only the highlight is ruled out there, not a particular colour demanded.
    EXPECT_NE(state.attribute_at(30, 10), highlighted);
    EXPECT_NE(state.attribute_at(47, 11), highlighted);
}

// The snapshot is taken at the very millisecond the fade-in should end, so the full brightness
// check also pins down the length of everything before it.
TEST(Menu, ShowsItsShadedHeadingAndTheFirstEntryHighlighted)
{
    const ScriptRun run = run_script(to_the_menu + at(menu_shown, "snap menu") + at(menu_shown + 500, "key Esc"));
    const ConsoleState& menu = run.snap("menu").state;
    expect_heading(menu);
    expect_entries(menu, 1);
    EXPECT_TRUE(menu.full_brightness());
    EXPECT_EQ(menu.cursor_column, 1);
    EXPECT_EQ(menu.cursor_row, 12);
    EXPECT_TRUE(menu.cursor_shown);
    EXPECT_EQ(menu.attribute, white);
    // Nothing of the title picture is left.
    for (int row : {1, 3, 13, 20, 24})
        EXPECT_EQ(menu.text_utf8(row, 1, 80), std::string(80, ' ')) << row;
}

TEST(Menu, EscEndsWithTheMenuLeftOnScreen)
{
    // The test owns the folder because it looks into it after the run. A folder made by run_script
    // itself would be gone by then.
    const TemporaryFolder folder;
    const ScriptRun run = run_script(to_the_menu + at(menu_shown + 500, "key Esc"), folder.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.exit_code, 0);
    // Esc takes effect at the moment it is typed, with no fade-out: the end time equals the key's
    // time, 10670.
    EXPECT_EQ(run.time_ms, menu_shown + 500);
    EXPECT_TRUE(run.keys_left.empty());
    expect_heading(run.end);
    expect_entries(run.end, 1);
    EXPECT_EQ(run.end.cursor_column, 1);
    EXPECT_EQ(run.end.cursor_row, 12);
    EXPECT_TRUE(run.end.cursor_shown);
    EXPECT_EQ(run.end.cursor_start, 5);
    EXPECT_EQ(run.end.cursor_end, 6);
    EXPECT_TRUE(run.end.full_brightness());
    EXPECT_FALSE(std::filesystem::exists(folder.application_file()));
}

// With two entries either arrow moves to the other one, so an odd number of presses ends on the
// second entry and an even number on the first. The cursor ends on row 6 after a move to the
// second entry and on row 12 after a move back.
TEST(Menu, BothArrowsSwitchToTheOtherEntryInPlace)
{
    struct Case {
        const char* keys;
        int selected;
        int cursor_row;
    };
    const Case cases[] = {
        {"Down", 2, 6}, {"Up", 2, 6}, {"Down Down", 1, 12}, {"Up Down", 1, 12}, {"Up Up Up", 2, 6},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.keys);
        std::string script = to_the_menu;
        long long time_ms = menu_shown + 100;
        // Splits the case's words into one key event each, 100 ms apart. "Down Down" becomes key
        // events at menu_shown + 200 and menu_shown + 300.
        for (std::string_view keys = test.keys; !keys.empty();) {
            const std::size_t blank = keys.find(' ');
            script += at(time_ms += 100, "key " + std::string(keys.substr(0, blank)));
            // The last word has no blank after it. Without this check npos + 1 would wrap to 0,
            // substr would return the same word again and the loop would not end.
            keys = blank == std::string_view::npos ? std::string_view{} : keys.substr(blank + 1);
        }
        // One millisecond after the last key is enough for the switch to show, which leaves no
        // time for any fade.
        script += at(time_ms + 1, "snap switched") + at(time_ms + 100, "key Esc");
        const ScriptRun run = run_script(script);
        const Snap& switched = run.snap("switched");
        expect_heading(switched.state);
        expect_entries(switched.state, test.selected);
        EXPECT_EQ(switched.state.cursor_row, test.cursor_row);
        EXPECT_EQ(switched.state.cursor_column, 1);
        EXPECT_TRUE(switched.state.full_brightness());  // redrawn without a fade
        EXPECT_EQ(run.exit_code, 0);
    }
}

// Feeds all the keys between two snapshots and compares the screens. The list includes the
// accepted keys with a modifier, such as Alt+Enter and Ctrl+Up, which must not count as the plain
// ones. The final Esc with exit code 0 shows that the menu was still waiting, and the empty
// keys_left that the ignored keys were read and dropped.
TEST(Menu, KeysOtherThanEnterEscUpAndDownChangeNothing)
{
    std::string script = to_the_menu + at(menu_shown, "snap before");
    for (const char* event :
         {"text aZ q",    "code 3",        "key Tab",      "key Backspace",   "key Left",      "key Right",
          "key Home",     "key End",       "key PgUp",     "key PgDn",        "key Ins",       "key Del",
          "key F1",       "key F10",       "key F12",      "code 0",          "code 75",       "code 255",
          "key Alt+n",    "key Ctrl+Up",   "key Alt+Down", "key Ctrl+Alt+Up", "key Shift+Tab", "key Alt+Esc",
          "key Shift+F3", "key Ctrl+Left", "key Alt+Enter"})
        script += at(menu_shown + 100, event);
    script += at(menu_shown + 200, "snap after") + at(menu_shown + 300, "key Esc");
    const ScriptRun run = run_script(script);
    const ConsoleState& before = run.snap("before").state;
    const ConsoleState& after = run.snap("after").state;
    EXPECT_EQ(after.screen, before.screen);
    EXPECT_EQ(after.attributes, before.attributes);
    // The row is a further sign that no switch took place, since moving to the second entry would
    // have left the cursor on row 6.
    EXPECT_EQ(after.cursor_row, 12);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.keys_left.empty());
}

// The Esc 100 ms later is there to tell the two endings apart: had the break been ignored, the run
// would end at menu_shown + 600 with code 0.
TEST(Menu, CtrlBreakWhileTheMenuWaits)
{
    const ScriptRun run = run_script(to_the_menu + at(menu_shown + 500, "break") + at(menu_shown + 600, "key Esc"));
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.time_ms, menu_shown + 500);
    // "^C" is written where the menu left the cursor, column 1 of row 12, in the current
    // attribute, and a new line follows it, hence row 13 below.
    EXPECT_EQ(run.end.text_utf8(12, 1, 3), "^C ");
    EXPECT_EQ(run.end.attribute_at(1, 12), white);
    EXPECT_EQ(run.end.cursor_column, 1);
    EXPECT_EQ(run.end.cursor_row, 13);
    expect_entries(run.end, 1);
}

TEST(Menu, KeysTypedDuringTheFadesWaitAndAreReadInOrder)
{
    // Down and Enter typed while the title fades out: old school, chosen as
    // soon as the menu has faded in.
    const long long rejection_shown = menu_shown + fade_40 + fade_40;
    // Both keys come before the menu is on screen, so it takes no waiting time of its own and the
    // rejection screen is up at 10170 + 5120 = 15290. The last Enter is typed 2850 ms after that,
    // between the sweep ends at 1850 and 3700, so the program ends at 15290 + 3700 = 18990.
    const ScriptRun run = run_script(to_the_menu + at(title_left + 100, "key Down") +
                                     at(title_left + 200, "key Enter") +
                                     at(rejection_shown + sweep + 1000, "key Enter"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.end.text_utf8(3, 1, 5), " -VaQ");
    EXPECT_EQ(run.time_ms, rejection_shown + 2 * sweep);  // the key came during the second sweep
}

// The first Enter is used up by the title. The second stays queued until the menu reads it, with
// the first entry still selected.
TEST(Menu, ASecondEnterDuringTheTitleFadeChoosesNewSchool)
{
    const ScriptRun run = run_script("0 key Enter\n0 key Enter\n");
    // The script has run out of events while the program wants a key, so the run is reported as
    // stalled instead of ended.
    EXPECT_TRUE(run.stalled);  // the form waits for its first answer
    EXPECT_EQ(run.time_ms, menu_shown + fade_40 + fade_40);
    EXPECT_EQ(run.end.cursor_row, 24);
    EXPECT_EQ(run.end.cursor_column, 22);
}

TEST(OldSchool, IsRejectedAndTheKeyThatEndsThePromptStaysUnread)
{
    // The menu is left by the Enter at menu_shown + 100, and two fades follow.
    const long long rejection_shown = menu_shown + 100 + fade_40 + fade_40;
    const ScriptRun run = run_script(to_the_menu + at(menu_shown, "key Down") + at(menu_shown + 100, "key Enter") +
                                     at(rejection_shown, "snap rejection") + at(rejection_shown + 10, "text x"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.time_ms, rejection_shown + sweep);
    // The prompt notices the waiting key without taking it. The "x" typed 10 ms into the first
    // sweep ends the program after that sweep and is still in the queue.
    EXPECT_EQ(run.keys_left, std::vector<int>{'x'});
    const std::string lines[] = {
        "sorry bitz, vaq doesnt adcept old skewl ascii artists.",
        "your ass is just going tew have tew find another gRewP",
        " -VaQ",
    };
    for (int row = 1; row <= 3; ++row) {
        const std::string& line = lines[row - 1];
        // Padding to 80 columns makes the comparison cover the whole row, so leftovers of the menu
        // behind the text would fail it.
        EXPECT_EQ(run.end.text_utf8(row, 1, 80), line + std::string(80 - line.size(), ' '));
    }
    // The shading: first letter white, second light blue, body blue,
    // next-to-last light blue, last white; the signature all white.
    EXPECT_EQ(run.end.attribute_at(1, 1), white);
    EXPECT_EQ(run.end.attribute_at(2, 1), light_blue);
    EXPECT_EQ(run.end.attribute_at(20, 1), blue);
    // The first line is 54 characters long and ends in a period, which is white as well as the
    // last letter. Light blue therefore falls on column 52 here but on column 53 in the second
    // line, which has no period.
    EXPECT_EQ(run.end.attribute_at(52, 1), light_blue);
    EXPECT_EQ(run.end.attribute_at(53, 1), white);
    EXPECT_EQ(run.end.attribute_at(54, 1), white);
    EXPECT_EQ(run.end.attribute_at(53, 2), light_blue);
    EXPECT_EQ(run.end.attribute_at(54, 2), white);
    for (int column = 1; column <= 5; ++column)
        EXPECT_EQ(run.end.attribute_at(column, 3), white) << column;
    // The prompt is 46 characters from column 16 on, the second half mirroring the first, so the
    // cursor rests just behind it in column 62.
    EXPECT_EQ(run.end.text_utf8(24, 16, 46), "destroy your enter key  yek retne ruoy yortsed");
    EXPECT_EQ(run.end.cursor_column, 62);
    EXPECT_EQ(run.end.cursor_row, 24);
    EXPECT_TRUE(run.end.cursor_shown);
    EXPECT_EQ(run.end.cursor_start, 5);
    EXPECT_EQ(run.end.cursor_end, 6);
    EXPECT_TRUE(run.end.full_brightness());
    // The rejection screen came in the dark.
    EXPECT_TRUE(run.snap("rejection").state.full_brightness());
}

TEST(TitleScreen, EchoesTheLineBehindThePromptUntilEnter)
{
    // "abc" is typed as the title appears and echoed when the sweep ends. The line then stays open
    // until the Enter about five seconds later, and the Esc is timed for the moment the menu has
    // faded in.
    const ScriptRun run = run_script(at(title_shown, "snap title") + at(title_shown, "text abc") +
                                     at(title_left + 1, "snap typed") + at(title_left + 5000, "snap still") +
                                     at(title_left + 5001, "key Enter") +
                                     at(title_left + 5001 + 2 * fade_40, "key Esc"));
    EXPECT_EQ(run.exit_code, 0);
    const ConsoleState& typed = run.snap("typed").state;
    EXPECT_EQ(typed.text(24, 62, 3), U"abc");
    EXPECT_EQ(typed.text(24, 65, 16), run.snap("title").state.text(24, 65, 16));  // the picture goes on
    for (int column = 62; column <= 64; ++column)
        EXPECT_EQ(typed.attribute_at(column, 24), white);
    EXPECT_EQ(typed.cursor_column, 65);
    EXPECT_EQ(typed.cursor_row, 24);
    // Time alone changes nothing: the screen is the same five seconds later.
    EXPECT_EQ(run.snap("still").state.screen, typed.screen);
}

TEST(TitleScreen, ALongLineWrapsIntoRow25AndEnterScrollsThePicture)
{
    // The echo starts in column 62, so 19 characters fill row 24 up to column 80 and the 20th
    // lands in column 1 of row 25. Enter on that last row has to scroll the screen.
    const ScriptRun run = run_script(at(0, "text " + std::string(20, 'w')) + at(title_shown, "snap title") +
                                     at(title_left + 1, "snap typed") + at(title_left + 10, "key Enter") +
                                     at(title_left + 11, "snap entered") + at(title_left + 20, "key Esc"));
    const ConsoleState& typed = run.snap("typed").state;
    EXPECT_EQ(typed.text_utf8(24, 62, 19), std::string(19, 'w'));
    EXPECT_EQ(typed.text(25, 1, 1), U"w");
    EXPECT_EQ(typed.text(25, 2, 79), run.snap("title").state.text(25, 2, 79));
    const ConsoleState& entered = run.snap("entered").state;
    // The screen array counts from 0, so index 22 is row 23 and must now hold what row 24 held.
    EXPECT_EQ(entered.screen[22], typed.screen[23]);  // the picture moved up a row
    EXPECT_EQ(entered.screen[0], typed.screen[1]);
    EXPECT_EQ(entered.text_utf8(25, 1, 80), std::string(80, ' '));
    EXPECT_EQ(run.exit_code, 0);
}

TEST(TitleScreen, KeysWithoutACharacterEndThePromptButAreNotEchoed)
{
    const ScriptRun run = run_script(at(0, "key Up") + at(0, "key F5") + at(title_shown, "snap title") +
                                     at(title_left + 1, "snap waiting") + at(title_left + 10, "key Enter") +
                                     at(menu_shown + 20, "snap menu") + at(menu_shown + 20, "key Esc"));
    const ConsoleState& waiting = run.snap("waiting").state;
    const ConsoleState& title = run.snap("title").state;
    for (int row = 1; row <= 25; ++row) {
        // Row 24 is left out because the prompt has been written into it. Its part to the right of
        // the prompt is compared after the loop.
        if (row == 24)
            continue;
        EXPECT_EQ(waiting.text(row, 1, 80), title.text(row, 1, 80)) << row;
    }
    EXPECT_EQ(waiting.text(24, 62, 19), title.text(24, 62, 19));
    EXPECT_EQ(waiting.cursor_column, 62);
    // The title has consumed the Up. Had it reached the menu, the second entry would be
    // highlighted.
    expect_entries(run.snap("menu").state, 1);
    EXPECT_EQ(run.exit_code, 0);
}

TEST(Breaks, DuringAFadeOutTheScreenIsLeftAtFullBrightness)
{
    // The break falls into the fade-out after the title; it acts at the
    // menu's first write, in the dark.
    const ScriptRun run = run_script(to_the_menu + at(title_left + 1000, "break"));
    EXPECT_EQ(run.exit_code, 255);
    // The break comes 1000 ms into the fade-out, yet the fade runs to its end at 5050 + 2560 =
    // 7610.
    EXPECT_EQ(run.time_ms, title_left + fade_40);
    EXPECT_TRUE(run.end.full_brightness());
    EXPECT_TRUE(run.end.cursor_shown);
    // The first blank of the heading was written before the break acted.
    EXPECT_EQ(run.end.text_utf8(5, 20, 4), " ^C ");
}

TEST(Breaks, DuringAKeyPromptSweepEndsAtTheNextCharacterWithTheCursorShown)
{
    const ScriptRun run = run_script(at(title_shown + 510, "break"));
    EXPECT_EQ(run.exit_code, 255);
    // Eleven frames of 50 ms end at 550, the first frame boundary after the break at 510.
    EXPECT_EQ(run.time_ms, title_shown + 550);  // frame 12's first letter
    EXPECT_TRUE(run.end.cursor_shown);
    EXPECT_EQ(run.end.cursor_start, 5);
    EXPECT_EQ(run.end.cursor_end, 6);
    EXPECT_TRUE(run.end.full_brightness());
    // The "d" in column 16 is written before the break acts, so "^C" follows in column 17.
    EXPECT_EQ(run.end.text_utf8(24, 16, 3), "d^C");
    EXPECT_EQ(run.end.cursor_column, 1);
    EXPECT_EQ(run.end.cursor_row, 25);
}

TEST(Breaks, WaitingKeysAreDiscarded)
{
    // The text is typed at time 0 and is still queued when the break comes during the first sweep.
    // The break must empty the queue, not leave the keys behind as a normal end does.
    const ScriptRun run = run_script(at(0, "text abc") + at(title_shown + 10, "break"));
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_TRUE(run.keys_left.empty());
}

}  // namespace
