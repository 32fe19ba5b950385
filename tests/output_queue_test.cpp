#include "terminal/session/output_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One thing that happens to the queue: a frame the device would draw (its
// bytes), bytes that must go whatever is pending, or the terminal taking
// some.
struct Step {
    enum Kind { frame, must_go, taken } kind;
    std::string bytes;  // frame, must_go
    std::size_t count;  // taken
};

struct QueueCase {
    const char* what;
    std::vector<Step> steps;
    std::string unsent;       // what is still to go at the end
    bool held;                // a frame was held back: the newest screen is to go once the rest has
    std::vector<bool> drawn;  // for each frame step, whether it was drawn
};

// Runs the steps: a frame step is drawn (its bytes added) only when the
// queue takes it.
TEST(OutputQueue, NewFramesWaitWhileBytesArePendingAndTheNewestGoesOnce)
{
    const QueueCase cases[] = {
        {"a frame onto an idle terminal goes at once", {{Step::frame, "one", 0}}, "one", false, {true}},
        {"the next frame waits for the first to go",
         {{Step::frame, "one", 0}, {Step::frame, "two", 0}},
         "one",
         true,
         {true, false}},
        {"frames in between are never sent",
         {{Step::frame, "one", 0},
          {Step::frame, "two", 0},
          {Step::frame, "three", 0},
          {Step::taken, "", 3},
          {Step::frame, "four", 0}},
         "four",
         false,
         {true, false, false, true}},
        {"taken in part, the rest stays in order",
         {{Step::frame, "abcdef", 0}, {Step::taken, "", 2}, {Step::must_go, "\a", 0}, {Step::taken, "", 1}},
         "def\a",
         false,
         {true}},
        {"bytes that must go join what is pending",
         {{Step::frame, "one", 0}, {Step::must_go, "bye", 0}, {Step::frame, "two", 0}},
         "onebye",
         true,
         {true, false}},
        {"taking more than is there empties it", {{Step::frame, "one", 0}, {Step::taken, "", 99}}, "", false, {true}},
        {"once all is taken the held frame is due",
         {{Step::frame, "one", 0}, {Step::frame, "two", 0}, {Step::taken, "", 3}},
         "",
         true,
         {true, false}},
    };
    for (const QueueCase& c : cases) {
        OutputQueue queue{};
        queue_reserve(queue, 64);
        std::vector<bool> drawn;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::frame:
                drawn.push_back(queue_takes_frame(queue));
                if (drawn.back())
                    queue_add(queue, step.bytes);
                break;
            case Step::must_go:
                queue_add(queue, step.bytes);
                break;
            case Step::taken:
                queue_taken(queue, step.count);
                break;
            }
        }
        EXPECT_EQ(std::string(queue_unsent(queue)), c.unsent) << c.what;
        EXPECT_EQ(queue_empty(queue), c.unsent.empty()) << c.what;
        EXPECT_EQ(queue.frame_waiting, c.held) << c.what;
        EXPECT_EQ(queue_frame_due(queue), c.held && c.unsent.empty()) << c.what;
        EXPECT_EQ(drawn, c.drawn) << c.what;
    }
}

TEST(OutputQueue, DroppedBytesAndTheHeldFrameAreGone)
{
    OutputQueue queue{};
    queue_add(queue, "pending");
    EXPECT_FALSE(queue_takes_frame(queue));
    queue_drop(queue);
    EXPECT_TRUE(queue_empty(queue));
    EXPECT_FALSE(queue_frame_due(queue));
    EXPECT_TRUE(queue_takes_frame(queue));
}

// Bytes added after some have gone reuse the room in place: the reserved
// buffer is never outgrown by a queue that never holds more than it.
TEST(OutputQueue, RoomIsReusedWithoutGrowing)
{
    OutputQueue queue{};
    queue_reserve(queue, 16);
    const std::size_t capacity = queue.bytes.capacity();
    for (int round = 0; round < 100; ++round) {
        queue_add(queue, "0123456789");
        queue_taken(queue, 4);
        queue_add(queue, "abcd");
        queue_taken(queue, 10);
    }
    queue_add(queue, "0123456789");
    queue_taken(queue, 7);
    EXPECT_EQ(queue.bytes.capacity(), capacity);
    EXPECT_EQ(std::string(queue_unsent(queue)), "789");
}

}  // namespace
