/*
 * Unsent bytes are the tail of one string from an offset on; a frame refused while that tail
 * exists comes due once it is gone.
 */
#include "terminal/session/output_queue.h"

void queue_reserve(OutputQueue& queue, std::size_t bytes)
{
    queue.bytes.reserve(bytes);
}

bool queue_empty(const OutputQueue& queue)
{
    return queue.sent == queue.bytes.size();
}

std::string_view queue_unsent(const OutputQueue& queue)
{
    // The view is good only until the queue next changes.
    return std::string_view(queue.bytes).substr(queue.sent);
}

void queue_add(OutputQueue& queue, std::string_view bytes)
{
    if (queue.sent > 0) {  // what has gone makes room, in place
        queue.bytes.erase(0, queue.sent);
        queue.sent = 0;
    }
    queue.bytes += bytes;
}

void queue_taken(OutputQueue& queue, std::size_t count)
{
    // Capped at what is unsent: with 10 bytes, 4 of them sent, a count of 9 leaves sent at 10.
    queue.sent += count < queue.bytes.size() - queue.sent ? count : queue.bytes.size() - queue.sent;
    if (queue_empty(queue)) {
        queue.bytes.clear();
        queue.sent = 0;
    }
}

bool queue_takes_frame(OutputQueue& queue)
{
    // Also clears an earlier note when nothing is pending, so that frame is not due twice.
    queue.frame_waiting = !queue_empty(queue);
    return !queue.frame_waiting;
}

bool queue_frame_due(const OutputQueue& queue)
{
    return queue.frame_waiting && queue_empty(queue);
}

void queue_forget_frame(OutputQueue& queue)
{
    queue.frame_waiting = false;
}

void queue_drop(OutputQueue& queue)
{
    queue.bytes.clear();
    queue.sent = 0;
    queue.frame_waiting = false;
}
