// The bytes for the terminal that it has not taken yet, and the rule that
// keeps them few: while bytes are pending a new frame is not drawn, only
// noted, and once the terminal has taken them the newest screen goes out as
// one frame. Frames in between are never sent, so a slow terminal shows
// fewer steps of a fade but never falls behind by more than one frame.
// Pure: the device writes the bytes and reports what the terminal took.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct OutputQueue {
    std::string bytes;  // reserved once; [sent, size) still to go
    std::size_t sent = 0;
    bool frame_waiting = false;  // a frame was noted while bytes were pending
};

void queue_reserve(OutputQueue& queue, std::size_t bytes);
bool queue_empty(const OutputQueue& queue);
std::string_view queue_unsent(const OutputQueue& queue);
// Bytes that must go out whatever is pending: a bell, the hand-back.
void queue_add(OutputQueue& queue, std::string_view bytes);
// The terminal took this many of the unsent bytes.
void queue_taken(OutputQueue& queue, std::size_t count);
// A new screen to show: true when it is to be drawn now, false when it is
// noted for later because bytes are still pending.
bool queue_takes_frame(OutputQueue& queue);
// True once the pending bytes are gone and a noted frame is due.
bool queue_frame_due(const OutputQueue& queue);
// A frame noted for later is not to be drawn after all.
void queue_forget_frame(OutputQueue& queue);
// What was still to go is thrown away.
void queue_drop(OutputQueue& queue);
