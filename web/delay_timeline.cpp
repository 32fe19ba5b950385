/*
 * Chains delays by adding each to the stored deadline, which restarts at the current time after a
 * stop or a long lag.
 */
#include "web/delay_timeline.h"

#include <algorithm>

double timeline_deadline(DelayTimeline& timeline, double now_ms, int delay_ms)
{
    if (!timeline.running || now_ms - timeline.deadline_ms > far_behind_ms)
        timeline.deadline_ms = now_ms;
    timeline.running = true;
    timeline.deadline_ms += std::max(delay_ms, 0);
    return timeline.deadline_ms;
}

void timeline_stop(DelayTimeline& timeline)
{
    timeline.running = false;
}
