// The deadlines the page's delays wait for, on one timeline as the
// terminal's: each delay runs on from where the last one ended, so the time
// spent drawing between delays is absorbed rather than added, and a run of
// delays takes their sum however long the drawing took.
#pragma once

struct DelayTimeline {
    double deadline_ms = 0;  // where the last delay ended
    bool running = false;
};

// Further behind than this, a delay starts from now instead of catching up
// (a tab the browser stopped running for a while).
inline constexpr double far_behind_ms = 200;

// The time at which a delay of delay_ms that is asked for at now_ms ends.
double timeline_deadline(DelayTimeline& timeline, double now_ms, int delay_ms);
// A wait for a person: the next delay starts afresh.
void timeline_stop(DelayTimeline& timeline);
