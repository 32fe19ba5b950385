// The shipped vaqapp keeps its delays on one timeline (console/delay_timeline.h),
// seen on a clock of its own (virtual_clock.cpp): there the time a run takes
// is the same on any machine, and each look at the clock costs the program
// time, as its drawing does on a real one. So the deadlines it waits for are
// known to the nanosecond: a fade's steps end exactly their delay apart
// however much work came between them, and a delay after a wait for a key
// starts from when the key came.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vaqapp_terminal.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// One line of the clock's log.
struct Wait {
    std::string kind;  // "until", "waiting" or "woken"
    nanoseconds at{};
};

// The title's start: the fade out of the blank screen, the fade in of the
// picture, then the key prompt's frames.
constexpr int fade_steps = 64;
constexpr milliseconds title_fade_out_step{40};
constexpr milliseconds title_fade_in_step{10};
constexpr milliseconds prompt_frame{50};
constexpr int prompt_frames = 37;

class VaqappOnItsOwnClock : public VaqappTerminal {
protected:
    void start_on_its_own_clock()
    {
        TerminalOptions options{};
        // A terminal that answers nothing, so that no window paces the
        // output: its answers come on the real clock, and the program would
        // time them on its own, as long as the delays it waits through.
        options.answers = TerminalAnswers::nothing;
        options.environment = truecolour_xterm_environment();
        options.environment.push_back(std::string("LD_PRELOAD=") + VAQAPP_VIRTUAL_CLOCK);
        options.environment.push_back("VAQAPP_VIRTUAL_CLOCK_LOG=" + folder.file("clock.log"));
        start(options);
    }

    // The waits so far, a wait with a timeout once however often it was
    // looked at again before it ended.
    std::vector<Wait> waits() const
    {
        std::istringstream log(file_content(folder.file("clock.log")).value_or(""));
        std::vector<Wait> waits;
        Wait wait;
        long long ns = 0;
        while (log >> wait.kind >> ns) {
            wait.at = nanoseconds(ns);
            const bool again = wait.kind == "until" && !waits.empty() && waits.back().kind == "until" &&
                               waits.back().at == wait.at;
            if (!again)
                waits.push_back(wait);
        }
        return waits;
    }

    std::vector<nanoseconds> deadlines() const
    {
        std::vector<nanoseconds> deadlines;
        for (const Wait& wait : waits())
            if (wait.kind == "until")
                deadlines.push_back(wait.at);
        return deadlines;
    }

    bool has_waited_for_a_key() const
    {
        for (const Wait& wait : waits())
            if (wait.kind == "waiting")
                return true;
        return false;
    }

    void wait_for_deadlines(std::size_t count)
    {
        ASSERT_TRUE(terminal->wait_for([&] { return deadlines().size() >= count; }, screen_wait_ms))
            << deadlines().size() << " deadlines" << screen();
    }
};

std::string describe(const std::vector<nanoseconds>& gaps)
{
    std::string text;
    for (const nanoseconds gap : gaps)
        text += std::to_string(gap.count()) + " ";
    return text;
}

// From the first step of the fade out: the gaps between its deadlines, then
// the fade in's, then the prompt's. Where no two deadlines are a fade out's
// step apart, every gap from the start.
std::vector<nanoseconds> gaps_from_the_first_fade(const std::vector<nanoseconds>& deadlines, std::size_t count)
{
    std::size_t first = 0;
    while (first + 1 < deadlines.size() && deadlines[first + 1] - deadlines[first] != title_fade_out_step)
        ++first;
    if (first + 1 >= deadlines.size())
        first = 0;
    std::vector<nanoseconds> gaps;
    for (std::size_t i = first; i + 1 < deadlines.size() && gaps.size() < count; ++i)
        gaps.push_back(deadlines[i + 1] - deadlines[i]);
    return gaps;
}

TEST_F(VaqappOnItsOwnClock, EachDelayEndsItsLengthAfterTheLastHoweverLongTheWorkBetween)
{
    start_on_its_own_clock();
    const std::size_t gap_count = 2 * fade_steps - 1 + 2 * prompt_frames;
    ASSERT_NO_FATAL_FAILURE(wait_for_deadlines(gap_count + 2));
    std::vector<nanoseconds> expected(fade_steps - 1, title_fade_out_step);
    expected.insert(expected.end(), fade_steps, title_fade_in_step);
    expected.insert(expected.end(), 2 * prompt_frames, prompt_frame);
    const std::vector<nanoseconds> gaps = gaps_from_the_first_fade(deadlines(), gap_count);
    EXPECT_EQ(gaps, expected) << "the gaps between deadlines, in ns: " << describe(gaps);
    terminal->signal_job(SIGTERM);
    EXPECT_EQ(wait_exit().shell_code(), 128 + SIGTERM);
}

// When the first wait for a key ended (the last time it was woken before a
// delay came), and the deadlines of the delays after it.
struct AfterTheKey {
    std::optional<nanoseconds> key_came;
    std::vector<nanoseconds> deadlines;
};

AfterTheKey after_the_first_wait_for_a_key(const std::vector<Wait>& waits)
{
    AfterTheKey after;
    std::size_t i = 0;
    while (i < waits.size() && waits[i].kind != "waiting")
        ++i;
    for (; i < waits.size() && waits[i].kind != "until"; ++i)
        if (waits[i].kind == "woken")
            after.key_came = waits[i].at;
    for (; i < waits.size(); ++i)
        if (waits[i].kind == "until")
            after.deadlines.push_back(waits[i].at);
    return after;
}

// The title's line is typed during the prompt; Enter comes while the
// program waits for it, and the fade out starts then.
TEST_F(VaqappOnItsOwnClock, ADelayAfterAWaitForAKeyStartsWhenTheKeyCame)
{
    start_on_its_own_clock();
    ASSERT_NO_FATAL_FAILURE(wait_for_deadlines(2 * fade_steps + 4));
    terminal->send("x");
    ASSERT_TRUE(terminal->wait_for([&] { return has_waited_for_a_key(); }, screen_wait_ms)) << screen();
    terminal->send("\r");
    ASSERT_TRUE(terminal->wait_for([&] { return after_the_first_wait_for_a_key(waits()).deadlines.size() >= 2; },
                                   screen_wait_ms))
        << screen();
    const AfterTheKey after = after_the_first_wait_for_a_key(waits());
    ASSERT_TRUE(after.key_came.has_value());
    EXPECT_GE(after.deadlines[0] - *after.key_came, title_fade_out_step) << "the fade out's first step ends too soon";
    EXPECT_EQ(after.deadlines[1] - after.deadlines[0], title_fade_out_step);
    terminal->signal_job(SIGTERM);
    EXPECT_EQ(wait_exit().shell_code(), 128 + SIGTERM);
}

}  // namespace
