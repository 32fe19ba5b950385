// The page's delays on one deadline timeline.
#include "web/delay_timeline.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Delay {
    double now_ms;     // when the delay is asked for
    int delay_ms;
    double deadline_ms;  // when it must end
    bool after_key_wait = false;
};

struct TimelineCase {
    const char* name;
    std::vector<Delay> delays;
};

const TimelineCase cases[] = {
    {"the first delay runs from now", {{1000, 40, 1040}}},
    // Drawing took 3, then 11 ms after each delay ended: absorbed.
    {"the time between delays is absorbed", {{1000, 40, 1040}, {1043, 40, 1080}, {1091, 40, 1120}}},
    {"a late wake-up is caught up", {{0, 40, 40}, {75, 40, 80}, {80, 10, 90}}},
    {"up to 200 ms behind, still caught up", {{0, 40, 40}, {240, 40, 80}}},
    {"further behind, a delay starts afresh", {{0, 40, 40}, {241, 40, 281}, {290, 40, 321}}},
    {"after a wait for a key, afresh", {{0, 40, 40}, {45, 40, 80}, {5000, 40, 5040, true}, {5041, 40, 5080}}},
    {"a negative delay waits for nothing", {{100, -5, 100}, {101, 10, 110}}},
    {"delays of 0 keep the timeline", {{100, 0, 100}, {130, 0, 100}, {131, 50, 150}}},
};

TEST(DelayTimeline, EachDelayEndsWhereTheTimelineSays)
{
    for (const TimelineCase& test : cases) {
        SCOPED_TRACE(test.name);
        DelayTimeline timeline;
        for (const Delay& delay : test.delays) {
            if (delay.after_key_wait)
                timeline_stop(timeline);
            EXPECT_EQ(timeline_deadline(timeline, delay.now_ms, delay.delay_ms), delay.deadline_ms)
                << "asked at " << delay.now_ms;
        }
    }
}

TEST(DelayTimeline, SixtyFourStepsTakeTheirSumHoweverLongEachStepDraws)
{
    DelayTimeline timeline;
    double now_ms = 500;
    double deadline_ms = 0;
    for (int step = 0; step < 64; ++step) {
        deadline_ms = timeline_deadline(timeline, now_ms, 40);
        now_ms = deadline_ms + 1 + step % 7;  // each wake-up late, each step drawn
    }
    EXPECT_EQ(deadline_ms, 500 + 64 * 40);
}

}  // namespace
