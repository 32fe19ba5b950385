/*
 * Plays the far end of a terminal session: it runs a program on a pseudo-terminal, passes what it
 * writes over an optional link to an emulated screen, and sends keys and the terminal's answers
 * back. Bytes move only in carry, on the caller's thread, so nothing is delivered while no method
 * that calls it is running. Arrived bytes are counted from 0 as one stream, and the marks, the
 * arrival times and the stored bytes share these offsets, so a word found in the stream can be
 * turned into the moment it came.
 */
#include "bench/far_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "console/console_frame.h"

namespace {

using Clock = FarTerminal::Clock;

bool is_text(unsigned char byte)
{
    return byte >= 0x20 && byte != 0x7f && (byte < 0x80 || byte >= 0xc0);  // a UTF-8 lead, not its continuation
}

}  // namespace

// Splits the stream into visible text and control sequences one byte at a time. The state outlives
// the call, so a sequence cut between two chunks is still recognised.
void StreamMarks::feed(std::string_view bytes)
{
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x18 || byte == 0x1a) {
            state_ = State::ground;
        } else if (byte == 0x1b && state_ != State::string) {
            // Inside a string an escape may be the first half of its terminator, so that case is
            // left to the string branch below.
            state_ = State::escape;
        } else if (state_ == State::ground) {
            if (is_text(byte)) {
                // These two grow together: text_offsets_[i] is the stream offset of text_[i]. A
                // character of several bytes adds its lead byte only.
                text_ += c;
                text_offsets_.push_back(offset_);
            }
        } else if (state_ == State::escape) {
            csi_.clear();
            state_ = c == '[' ? State::csi : c == ']' || c == 'P' ? State::string : State::ground;
        } else if (state_ == State::csi) {
            if (byte >= 0x40 && byte <= 0x7e) {
                state_ = State::ground;
                // The offset stored is that of the escape byte. For a sequence at 100 to 107 the
                // final byte is at 107 and csi_ holds 5 bytes, so 107 + 1 - 5 - 3 = 100.
                if (csi_ == "?2026" && (c == 'h' || c == 'l'))
                    (c == 'h' ? batch_starts_ : batch_ends_).push_back(offset_ + 1 - csi_.size() - 3);
            } else {
                csi_ += c;
            }
        } else if (state_ == State::string) {
            if (byte == 0x07)
                state_ = State::ground;
            else if (byte == 0x1b)
                state_ = State::string_escape;
        } else {  // string_escape
            state_ = c == '\\' ? State::ground : State::string;
        }
        ++offset_;
    }
}

// Searches the text with its control sequences removed, so a word is found even where a colour
// change splits it in the stream. The earliest match of any word wins, whatever their order in the
// list.
std::optional<std::size_t> StreamMarks::first_text_after(const std::vector<std::string>& words,
                                                         std::size_t offset) const
{
    // Offsets are stored in rising order, so a binary search turns the stream offset into an index
    // into text_.
    const std::size_t from = static_cast<std::size_t>(
        std::lower_bound(text_offsets_.begin(), text_offsets_.end(), offset) - text_offsets_.begin());
    std::optional<std::size_t> first;
    for (const std::string& word : words) {
        const std::size_t at = text_.find(word, from);
        if (at != std::string::npos && (!first || at < *first))
            first = at;
    }
    if (!first)
        return std::nullopt;
    return text_offsets_[*first];
}

// Where the offset lies in a synchronised update (mode 2026), gives the start of that update,
// otherwise the offset itself. With a start at 100 and an end at 180, offset 150 gives 100 and
// offset 200 gives 200. An update whose end has not arrived counts as still open.
std::size_t StreamMarks::frame_start(std::size_t offset) const
{
    const auto start = std::upper_bound(batch_starts_.begin(), batch_starts_.end(), offset);
    if (start == batch_starts_.begin())
        return offset;
    const std::size_t batch = *(start - 1);
    const auto end = std::lower_bound(batch_ends_.begin(), batch_ends_.end(), batch);
    const bool inside = end == batch_ends_.end() || *end > offset;
    return inside ? batch : offset;
}

FarTerminal::FarTerminal(const FarTerminalPlan& plan) : shape_(plan.link), answers_late_(plan.answers_late)
{
    if (shape_)
        link_.emplace(*shape_);
    responders_.push_back(std::make_unique<VersionResponder>("XTerm(388)"));
    if (plan.palette_answers)
        responders_.push_back(std::make_unique<PaletteResponder>(xterm_palette, xterm_palette_ways));
    screen_ = std::make_unique<EmulatorScreen>(
        screen_columns, screen_rows,
        EmulatorScreen::Listener{[this](std::string_view own) { answer(own_answer_through(responders_, own)); },
                                 [this](const ControlSequence& sequence) {
                                     answer(answers_to(responders_, sequence));
                                 }});
    winsize size{};
    size.ws_row = screen_rows;
    size.ws_col = screen_columns;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0)
        throw std::runtime_error("no pseudo-terminal for the far end");
    // The child leaves by _exit when something fails, so that it does not run the parent's exit
    // handlers or flush its copied output buffers.
    if (pid_ == 0) {
        // putenv keeps the pointer it is given; the plan's strings stay alive until execl replaces
        // the process.
        for (const std::string& variable : plan.environment)
            putenv(const_cast<char*>(variable.c_str()));
        unsetenv("STY");
        unsetenv("TMUX");
        if (chdir(plan.working_directory.c_str()) != 0)
            _exit(3);
        execl(plan.program.c_str(), plan.program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // carry reads until nothing is left, so a blocking descriptor would stop it there while the
    // program is silent.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

FarTerminal::~FarTerminal()
{
    // status_ is set once finish has reaped the child; killing after that could hit another
    // process that was given the same number.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
}

void FarTerminal::answer(std::string_view bytes)
{
    if (bytes.empty())
        return;
    // A late answer is held here first and enters the link only when its time has come, so the
    // lateness adds to the link's own delay.
    if (answers_late_.count() > 0) {
        late_answers_.emplace_back(Clock::now() + answers_late_, std::string(bytes));
        return;
    }
    if (link_)
        link_->back.send(bytes, Clock::now());
    else
        keys_waiting_ += bytes;
}

// Returns the moment the keys were sent, taken before any bytes are moved, so that a caller can
// measure a response from it.
Clock::time_point FarTerminal::type(std::string_view keys)
{
    const Clock::time_point now = Clock::now();
    if (link_)
        link_->back.send(keys, now);  // keys go at once, however late the terminal answers
    else
        keys_waiting_ += keys;
    carry(now);
    return now;
}

void FarTerminal::reshape_link(const LinkShape& shape)
{
    if (!link_)
        return;
    // What the program has already written enters the link under the old shape before the new one
    // applies.
    carry(Clock::now());
    link_->reshape(shape, Clock::now());
    shape_ = shape;
}

void FarTerminal::arrive(std::string_view bytes, Clock::time_point now)
{
    if (bytes.empty())
        return;
    // The size before the append is the offset of this chunk's first byte, which time_of relies
    // on.
    arrivals_.emplace_back(arrived_.size(), now);
    arrived_ += bytes;
    marks_.feed(bytes);
    // Feeding the screen can call answer through the listener, so keys_waiting_ may grow during
    // this call.
    screen_->feed(whole_strings_.take(bytes));
}

// What the program wrote taken at once, what has arrived shown, what came
// back given to the program.
void FarTerminal::carry(Clock::time_point now)
{
    for (auto late = late_answers_.begin(); late != late_answers_.end();) {
        if (late->first > now) {
            ++late;
            continue;
        }
        // Answers that come due after the program has gone are kept apart: they are what the shell
        // would find as input.
        if (link_)
            link_->back.send(late->second, now);
        else
            (closed_ ? after_the_end_ : keys_waiting_) += late->second;
        late = late_answers_.erase(late);
    }
    char buffer[65536];
    while (!closed_) {
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count > 0) {
            const std::string_view bytes(buffer, static_cast<std::size_t>(count));
            if (link_)
                link_->out.send(bytes, now);
            else
                arrive(bytes, now);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // On Linux, reading the master fails with EIO once the other side is closed, so any error
        // except EAGAIN and EINTR counts as the end.
        if (count == 0 || errno != EAGAIN)
            closed_ = true;  // the program's side has gone
        break;
    }
    if (link_) {
        arrive(link_->out.take_arrived(now), now);
        (closed_ ? after_the_end_ : keys_waiting_) += link_->back.take_arrived(now);
    }
    // Done last, so that without a link an answer caused by output read in this pass goes back in
    // the same pass.
    while (!keys_waiting_.empty() && !closed_) {
        const ssize_t count = write(master_, keys_waiting_.data(), keys_waiting_.size());
        if (count <= 0)
            break;  // the program's input is full: the rest waits
        keys_waiting_.erase(0, static_cast<std::size_t>(count));
    }
}

// Moves bytes until done holds, the moment is reached, or the program has gone and its last output
// has arrived. An empty done means no condition. Bytes are carried before the test, so even a
// moment already past gets one pass.
void FarTerminal::pump_until(Clock::time_point moment, const std::function<bool()>& done)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        carry(now);
        const bool all_arrived = !link_ || link_->out.empty();
        if ((done && done()) || now >= moment || (closed_ && all_arrived))
            return;
        // The cap of 20 ms lets a condition that depends on the clock be tested again without new
        // output, and bounds how long a late answer overstays its time.
        Clock::time_point until = std::min(moment, now + std::chrono::milliseconds(20));
        if (link_)
            for (const std::optional<LinkTime> next : {link_->out.next_arrival(), link_->back.next_arrival()})
                if (next)
                    until = std::min(until, *next);
        // poll watches for output only, not for room in the program's input, so waiting keys are
        // tried again after 2 ms.
        if (!keys_waiting_.empty())
            until = std::min(until, now + std::chrono::milliseconds(2));
        // Rounded up, because 0.4 ms cut to 0 would make the loop spin until the moment came.
        const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        pollfd ready{master_, static_cast<short>(closed_ ? 0 : POLLIN), 0};
        poll(&ready, 1, static_cast<int>(std::max<long long>(0, wait_ms)));
    }
}

// The condition is tested once more at the end, since the wait may also stop at the timeout or
// when the program goes. It must not be empty.
bool FarTerminal::wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    pump_until(Clock::now() + timeout, done);
    return done();
}

void FarTerminal::wait_until_idle(std::chrono::milliseconds quiet)
{
    // Not idle before the first byte has arrived, so a slow start is not taken for quiet.
    const auto idle = [&] {
        const std::optional<Clock::time_point> last = last_arrival();
        return last && Clock::now() - *last >= quiet;
    };
    wait_for(idle, std::chrono::minutes(5));
}

std::string FarTerminal::left_for_the_shell(std::chrono::milliseconds time)
{
    // pump_until would return at once after the program's end; this loop runs for the whole time,
    // so answers still on their way are collected.
    const Clock::time_point until = Clock::now() + time;
    while (Clock::now() < until) {
        carry(Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    carry(Clock::now());
    return after_the_end_;
}

// Gives the raw status from waitpid, to be read with WIFEXITED and the like. A program still
// running after two minutes is killed. The status is kept, so a second call returns it without
// waiting again.
int FarTerminal::finish()
{
    pump_until(Clock::now() + std::chrono::minutes(2));
    if (!status_) {
        int status = 0;
        if (!closed_)
            kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        status_ = status;
    }
    return *status_;
}

Clock::time_point FarTerminal::time_of(std::size_t offset) const
{
    // Finds the first chunk that begins after the offset; the one before it holds the byte. With
    // chunks at 0, 40 and 90, offset 50 gives the time of the chunk at 40. With no chunk at or
    // before the offset the result is the clock's zero.
    const auto after = std::upper_bound(arrivals_.begin(), arrivals_.end(), offset,
                                        [](std::size_t at, const auto& arrival) { return at < arrival.first; });
    return after == arrivals_.begin() ? Clock::time_point{} : (after - 1)->second;
}

std::optional<Clock::time_point> FarTerminal::first_arrival() const
{
    return arrivals_.empty() ? std::nullopt : std::optional(arrivals_.front().second);
}

std::optional<Clock::time_point> FarTerminal::last_arrival() const
{
    return arrivals_.empty() ? std::nullopt : std::optional(arrivals_.back().second);
}

std::chrono::duration<double> FarTerminal::round_trip() const
{
    if (!shape_)
        return {};
    // One byte each way is counted; a rate of 0 adds no carrying time, so a delay of 50 ms alone
    // gives 100 ms.
    const double carrying = shape_->bytes_per_second > 0 ? 2 / shape_->bytes_per_second : 0;
    return std::chrono::duration<double>(carrying) + 2 * shape_->one_way_delay;
}

std::chrono::milliseconds FarTerminal::one_way_delay() const
{
    return shape_ ? shape_->one_way_delay : std::chrono::milliseconds(0);
}
