// A link as ssh over a slow, distant network makes it, for the stand-ins of
// a far terminal (the end-to-end harness's and the bench's): what the
// program writes is taken at once, as sshd drains the pseudo-terminal, and
// waits in the link for its bottleneck, which carries so many bytes a
// second; each byte arrives a one-way delay after the bottleneck has carried
// it. What the far end sends back (answers, keys) goes the same way.
// Nothing is lost and nothing overtakes. The link may change as it goes
// (its rate falls, its path grows longer): what it has not carried yet is
// carried as it is from then on. Pure: time is passed in.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

using LinkTime = std::chrono::steady_clock::time_point;

struct LinkShape {
    double bytes_per_second = 7000;  // 0: no bottleneck, only the delay
    std::chrono::milliseconds one_way_delay{50};
};

// One direction of the link.
class LinkDirection {
public:
    explicit LinkDirection(LinkShape shape) : shape_(shape) {}

    // Bytes handed to the link.
    void send(std::string_view bytes, LinkTime now);
    // The bytes that have arrived by now, each once, in order.
    std::string take_arrived(LinkTime now);
    // When the next byte still on the way arrives; none when all have.
    std::optional<LinkTime> next_arrival() const;
    // Bytes handed to the link that the bottleneck has not carried yet.
    std::size_t queued(LinkTime now) const;
    bool empty() const { return chunks_.empty(); }
    // From `now` on the link is of `shape`: what it has carried keeps its
    // delay, the rest goes at the new rate and delay, still after it.
    void reshape(LinkShape shape, LinkTime now);

private:
    // Bytes sent together at `sent_at`: the bottleneck starts on the first
    // at `carried_from`, and carries them at the link's rate as it was
    // then; each arrives the delay after.
    struct Chunk {
        std::string bytes;
        LinkTime carried_from;
        LinkTime sent_at;
        double bytes_per_second;
        std::chrono::milliseconds one_way_delay;
    };
    LinkTime carried(const Chunk& chunk, std::size_t count) const;  // when its first `count` bytes are carried
    std::size_t carried_by(const Chunk& chunk, LinkTime when) const;

    LinkShape shape_;
    std::deque<Chunk> chunks_;
    std::size_t front_taken_ = 0;  // bytes of the first chunk that have arrived
    LinkTime free_from_{};         // when the bottleneck has carried all it was given
};

// Both directions: out from the program to the far end, back from it.
struct LinkModel {
    explicit LinkModel(LinkShape shape) : out(shape), back(shape) {}
    void reshape(LinkShape shape, LinkTime now)
    {
        out.reshape(shape, now);
        back.reshape(shape, now);
    }
    LinkDirection out;
    LinkDirection back;
};
