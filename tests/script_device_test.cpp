// vaqapp_script itself: the scripts it refuses, and times up to the most
// its virtual clock holds.
#include <gtest/gtest.h>

#include <string>

#include "tests/scenario.h"

namespace {

constexpr long long clock_limit_ms = 1'000'000'000'000'000'000;  // 10^18
constexpr long long fade_40 = 64 * 40;

struct BadScript {
    const char* name;
    std::string script;
    std::string error;  // after "vaqapp_script: SCRIPT: "
};

/* clang-format off */  // one case a row, a split literal on one line
const BadScript bad_scripts[] = {
    {"a time just past the clock's limit", "0 key Enter\n1000000000000000001 key Enter\n",
     "line 2: a time beyond 1000000000000000000 ms is more than the virtual clock holds"},
    {"the largest long long", "9223372036854775807 key Enter\n",
     "line 1: a time beyond 1000000000000000000 ms is more than the virtual clock holds"},
    {"more digits than a long long holds", "# long\n\n99999999999999999999 key Enter\n",
     "line 3: a time beyond 1000000000000000000 ms is more than the virtual clock holds"},
    {"a negative time", "-5 key Enter\n", "line 1: a line must start with its time in milliseconds"},
    {"no time", "key Enter\n", "line 1: a line must start with its time in milliseconds"},
    {"a time that goes back", "10 key Enter\n9 key Enter\n", "line 2: time goes back"},
    // UTF-8 as the standard has it only: no overlong form, surrogate or
    // code point beyond U+10FFFF.
    {"NUL in two bytes", "0 text a\xc0\x80" "b\n10 key Esc\n", "line 1: text is not valid UTF-8"},
    {"'/' in three bytes", "0 key Enter\n5 text \xe0\x80\xaf\n", "line 2: text is not valid UTF-8"},
    {"a surrogate", "0 text \xed\xa0\x80\n", "line 1: text is not valid UTF-8"},
    {"beyond U+10FFFF", "0 text \xf4\x90\x80\x80\n", "line 1: text is not valid UTF-8"},
    {"a character cut short", "0 text ab\xe2\x96\n", "line 1: text is not valid UTF-8"},
    {"a character code page 437 lacks", "0 text \xe2\x82\xac\n", "line 1: text has a character that code page 437 lacks"},
    // The script's words in a message never act on the terminal: controls,
    // and bytes that are not UTF-8, are shown by their number.
    {"a key named with an escape sequence", "0 key \x1b[31mred\n", "line 1: unknown key \"\\x1b[31mred\""},
    {"a key named in broken UTF-8", "0 key Alt+\xc0\xae\n", "line 1: unknown key \"Alt+\\xc0\\xae\""},
    {"a key named in UTF-8", "0 key \xc3\xa9t\xc3\xa9\n", "line 1: unknown key \"\xc3\xa9t\xc3\xa9\""},
    {"an event with a bell in it", "0 beep\a\n", "line 1: unknown event \"beep\\x07\""},
};
// clang-format on

TEST(VaqappScript, RefusesABadScriptWithItsLineAndExitCode2)
{
    for (const BadScript& bad : bad_scripts) {
        SCOPED_TRACE(bad.name);
        const RejectedScript run = run_rejected_script(bad.script);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.error, "vaqapp_script: " + run.script_path + ": " + bad.error + "\n");
        EXPECT_FALSE(run.report_written);
    }
}

TEST(VaqappScript, RunsScriptsUpToTheClocksLimit)
{
    // The menu waits for Enter until the last moment a script can name,
    // then the form fades in and waits for its first answer.
    const ScriptRun run = run_script(at(0, "key Enter") + at(clock_limit_ms, "snap late") +
                                     at(clock_limit_ms, "key Enter"));
    EXPECT_TRUE(run.stalled);
    EXPECT_EQ(run.snap("late").time_ms, clock_limit_ms);
    EXPECT_EQ(run.time_ms, clock_limit_ms + 2 * fade_40);
    EXPECT_EQ(run.end.cursor_row, 24);
    EXPECT_EQ(run.end.cursor_column, 22);
}

}  // namespace
