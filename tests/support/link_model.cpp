/*
 * Models a link by arithmetic on times handed in, without a clock of its own. send queues a chunk
 * with the moment its first byte gets the bottleneck, and carried and carried_by convert between
 * byte counts and times for the other methods. Callers pass times that do not go back.
 */
#include "tests/support/link_model.h"

#include <algorithm>
#include <cmath>

namespace {

using Seconds = std::chrono::duration<double>;

}  // namespace

// At 7000 bytes a second, 700 bytes are carried 100 ms after the chunk's start.
LinkTime LinkDirection::carried(const Chunk& chunk, std::size_t count) const
{
    if (chunk.bytes_per_second <= 0)
        return chunk.carried_from;
    const Seconds carrying(static_cast<double>(count) / chunk.bytes_per_second);
    return chunk.carried_from + std::chrono::duration_cast<LinkTime::duration>(carrying);
}

// The margin below matters because carried cuts its times to whole clock ticks: on a nanosecond
// clock one byte at 7000 a second takes 142857 ns, which multiplies back to just under 1. Without
// it next_arrival could name a time at which take_arrived gives nothing.
std::size_t LinkDirection::carried_by(const Chunk& chunk, LinkTime when) const
{
    if (when < chunk.carried_from)
        return 0;
    if (chunk.bytes_per_second <= 0)
        return chunk.bytes.size();
    // A thousandth of a byte over, so that none is lost to rounding.
    const double bytes = std::floor(Seconds(when - chunk.carried_from).count() * chunk.bytes_per_second + 1e-3);
    return std::min(chunk.bytes.size(), static_cast<std::size_t>(bytes));
}

void LinkDirection::send(std::string_view bytes, LinkTime now)
{
    if (bytes.empty())
        return;
    // A chunk sent while the bottleneck is busy starts when the earlier ones are through. It keeps
    // its own rate and delay, so changing shape_ later does not alter it.
    Chunk chunk{std::string(bytes), std::max(now, free_from_), now, shape_.bytes_per_second, shape_.one_way_delay};
    free_from_ = carried(chunk, chunk.bytes.size());
    chunks_.push_back(std::move(chunk));
}

std::string LinkDirection::take_arrived(LinkTime now)
{
    std::string arrived;
    while (!chunks_.empty()) {
        const Chunk& chunk = chunks_.front();
        const std::size_t count = carried_by(chunk, now - chunk.one_way_delay);
        // With 3 bytes taken before and 5 arrived by now, this appends 2 from offset 3. The min
        // keeps the unsigned subtraction from wrapping when count is the smaller.
        arrived.append(chunk.bytes, front_taken_, count - std::min(count, front_taken_));
        front_taken_ = std::max(front_taken_, count);
        // Later chunks wait for this one even if their delay is shorter, which keeps the bytes in
        // order.
        if (front_taken_ < chunk.bytes.size())
            break;
        chunks_.pop_front();
        front_taken_ = 0;
    }
    return arrived;
}

std::optional<LinkTime> LinkDirection::next_arrival() const
{
    if (chunks_.empty())
        return std::nullopt;
    return carried(chunks_.front(), front_taken_ + 1) + chunks_.front().one_way_delay;
}

std::size_t LinkDirection::queued(LinkTime now) const
{
    std::size_t count = 0;
    for (std::size_t k = 0; k < chunks_.size(); ++k) {
        const std::size_t carried_bytes = carried_by(chunks_[k], now);
        count += chunks_[k].bytes.size() - carried_bytes;
    }
    return count;
}

void LinkDirection::reshape(LinkShape shape, LinkTime now)
{
    shape_ = shape;
    std::deque<Chunk> chunks;
    LinkTime free_from = now;
    for (Chunk& chunk : chunks_) {
        const std::size_t carried_bytes = carried_by(chunk, now);
        if (carried_bytes == chunk.bytes.size()) {
            chunks.push_back(std::move(chunk));
            continue;
        }
        // A chunk of 1000 bytes with 400 carried becomes 400 at the old rate and delay, followed
        // by 600 at the new.
        Chunk rest{chunk.bytes.substr(carried_bytes), {}, chunk.sent_at, shape.bytes_per_second, shape.one_way_delay};
        if (carried_bytes > 0) {  // the part carried keeps its delay
            chunk.bytes.resize(carried_bytes);
            chunks.push_back(std::move(chunk));
        }
        rest.carried_from = std::max(free_from, rest.sent_at);
        free_from = carried(rest, rest.bytes.size());
        chunks.push_back(std::move(rest));
    }
    chunks_ = std::move(chunks);
    free_from_ = free_from;
}
