// The deadlines a device's delays wait for, on one timeline: each delay runs
// on from where the last one ended, so the time spent drawing between delays
// is absorbed rather than added, and a run of delays takes their sum however
// long the drawing took.
//
// Time is whatever the device's clock gives: the terminal's steady clock's
// time points, the page's milliseconds as a duration of doubles. The
// timeline computes in that type, so each device's deadlines are exactly
// what its clock can say.
#pragma once

#include <algorithm>
#include <chrono>

// Further behind than this, a delay starts from now instead of catching up
// (a program stopped for a while, a tab the browser stopped running).
inline constexpr std::chrono::milliseconds far_behind{200};

template <typename Time>
struct DelayTimeline {
    Time deadline{};  // where the last delay ended
    bool running = false;
};

// The time at which a delay of delay_ms that is asked for at `now` ends. A
// negative delay waits for nothing.
template <typename Time>
Time timeline_deadline(DelayTimeline<Time>& timeline, Time now, int delay_ms)
{
    if (!timeline.running || now - timeline.deadline > far_behind)
        timeline.deadline = now;
    timeline.running = true;
    timeline.deadline += std::chrono::milliseconds(std::max(delay_ms, 0));
    return timeline.deadline;
}

// A wait for a person, or time the program did not run: the next delay
// starts afresh.
template <typename Time>
void timeline_stop(DelayTimeline<Time>& timeline)
{
    timeline.running = false;
}
