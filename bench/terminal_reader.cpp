#include "bench/terminal_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "terminal/terminal_answers.h"
#include "tests/palette_requests.h"

namespace {

using Clock = std::chrono::steady_clock;

// xterm's default colours for entries 0..15, as it reports them.
constexpr std::array<const char*, 16> xterm_palette = {
    "rgb:0000/0000/0000", "rgb:cdcd/0000/0000", "rgb:0000/cdcd/0000", "rgb:cdcd/cdcd/0000",
    "rgb:0000/0000/eeee", "rgb:cdcd/0000/cdcd", "rgb:0000/cdcd/cdcd", "rgb:e5e5/e5e5/e5e5",
    "rgb:7f7f/7f7f/7f7f", "rgb:ffff/0000/0000", "rgb:0000/ffff/0000", "rgb:ffff/ffff/0000",
    "rgb:5c5c/5c5c/ffff", "rgb:ffff/0000/ffff", "rgb:0000/ffff/ffff", "rgb:ffff/ffff/ffff",
};

constexpr std::string_view attributes_answer = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

// Picks the queries out of the program's output as a terminal parses it.
class QueryParser {
public:
    QueryParser(int master, Answers answers) : master_(master), answers_(answers) { reset_palette(); }

    void feed(std::string_view bytes)
    {
        for (char byte : bytes)
            feed_byte(byte);
    }

private:
    enum class State { ground, escape, csi, osc, osc_escape };

    void feed_byte(char byte)
    {
        switch (state_) {
        case State::ground:
            if (byte == '\x1b')
                state_ = State::escape;
            break;
        case State::escape:
            sequence_.clear();
            state_ = byte == '[' ? State::csi : byte == ']' ? State::osc : State::ground;
            break;
        case State::csi:
            if (byte >= 0x40 && byte <= 0x7e) {
                if (byte == 'c' && (sequence_.empty() || sequence_ == "0"))
                    answer(attributes_answer);
                state_ = State::ground;
            } else {
                sequence_ += byte;
            }
            break;
        case State::osc:
            if (byte == '\a') {
                osc_done("\a");
            } else if (byte == '\x1b') {
                state_ = State::osc_escape;
            } else if (byte == '\x18') {
                state_ = State::ground;
            } else {
                sequence_ += byte;
            }
            break;
        case State::osc_escape:
            if (byte == '\\')
                osc_done("\x1b\\");
            else
                state_ = State::ground;
            break;
        }
    }

    void osc_done(std::string_view terminator)
    {
        state_ = State::ground;
        if (answers_ != Answers::like_xterm)
            return;
        if (sequence_ == "104") {
            reset_palette();
            return;
        }
        for_each_palette_request(sequence_, [this, terminator](int entry, std::string_view name) {
            if (name == "?") {
                answer("\x1b]4;" + std::to_string(entry) + ";" + palette_[static_cast<std::size_t>(entry)] +
                       std::string(terminator));
            } else if (const std::optional<Rgb8> colour = parse_colour_name(name)) {
                char text[32] = {};
                std::snprintf(text, sizeof text, "rgb:%02x%02x/%02x%02x/%02x%02x", colour->red, colour->red,
                              colour->green, colour->green, colour->blue, colour->blue);
                palette_[static_cast<std::size_t>(entry)] = text;
            }
        });
    }

    void answer(std::string_view bytes)
    {
        if (write(master_, bytes.data(), bytes.size()) < 0) {
        }
    }

    void reset_palette()
    {
        for (std::size_t i = 0; i < palette_.size(); ++i)
            palette_[i] = xterm_palette[i];
    }

    int master_;
    Answers answers_;
    State state_ = State::ground;
    std::string sequence_;
    std::array<std::string, 16> palette_;
};

}  // namespace

TerminalReader::TerminalReader(int master, Answers answers, double bytes_per_second)
    : master_(master), answers_(answers), bytes_per_second_(bytes_per_second), thread_([this] { run(); })
{
}

TerminalReader::~TerminalReader()
{
    join();
}

void TerminalReader::join()
{
    if (thread_.joinable())
        thread_.join();
}

void TerminalReader::run()
{
    QueryParser parser(master_, answers_);
    std::array<char, 65536> buffer{};
    // The link as a bucket of bytes it may carry, filled at its rate and
    // holding at most a tenth of a second's worth, so that an idle link
    // builds up no credit.
    const double most_credit = bytes_per_second_ / 10;
    double credit = 0;
    Clock::time_point filled = Clock::now();
    for (;;) {
        if (stopped_) {
            usleep(2000);
            filled = Clock::now();
            continue;
        }
        std::size_t most = buffer.size();
        if (bytes_per_second_ > 0) {
            const Clock::time_point now = Clock::now();
            credit = std::min(most_credit, credit + std::chrono::duration<double>(now - filled).count() *
                                                        bytes_per_second_);
            filled = now;
            if (credit < 1) {
                usleep(2000);
                continue;
            }
            most = std::min(most, static_cast<std::size_t>(credit));
        }
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, 10) <= 0)
            continue;
        const ssize_t count = read(master_, buffer.data(), most);
        if (count <= 0)
            return;  // the program's side has closed
        credit -= static_cast<double>(count);
        read_ += static_cast<std::size_t>(count);
        parser.feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
}
