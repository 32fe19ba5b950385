#include "tests/terminal_harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyTerminal::PtyTerminal(TerminalOptions options)
    : options_(std::move(options)),
      screen_(options_.columns, options_.rows,
              {[this](std::string_view own) { answer(own_answer_through(responders_, own)); },
               [this](const ControlSequence& sequence) { answer(answers_to(responders_, sequence)); }}),
      responders_(responders_for(options_.answers))
{
    screen_.feed(options_.shown_before);
    if (options_.link)
        link_.emplace(*options_.link);
}

// The terminal played: its answers besides libvterm's own, drawing on the
// screen's palette where it takes palette changes. A terminal of other ways
// is a case here and a responder in tests/support.
Responders PtyTerminal::responders_for(TerminalAnswers answers)
{
    Responders responders;
    const auto draw = [this](int entry, const Rgb& colour) { screen_.set_palette_entry(entry, colour); };
    const auto cursor_colour = [this](const std::optional<Rgb>& colour) { cursor_colour_ = colour; };
    const Rgb black{0, 0, 0};
    switch (answers) {
    case TerminalAnswers::nothing:
        responders.push_back(std::make_unique<SilentResponder>());
        break;
    case TerminalAnswers::attributes:
        break;
    case TerminalAnswers::palette_ignored:
        responders.push_back(std::make_unique<PaletteResponder>(screen_.own_palette(), ignoring_palette_ways, draw));
        break;
    case TerminalAnswers::palette_reported_not_drawn:
        responders.push_back(std::make_unique<PaletteResponder>(screen_.own_palette(), konsole_palette_ways, draw));
        responders.push_back(std::make_unique<VersionResponder>("Konsole 22.12.3"));
        break;
    case TerminalAnswers::palette:
        responders.push_back(std::make_unique<PaletteResponder>(screen_.own_palette(), xterm_palette_ways, draw));
        responders.push_back(std::make_unique<CursorColourResponder>(black, true, true, cursor_colour));
        break;
    case TerminalAnswers::mlterm_like:
        responders.push_back(std::make_unique<PaletteResponder>(screen_.own_palette(), mlterm_palette_ways, draw));
        break;
    case TerminalAnswers::urxvt_like:
        responders.push_back(std::make_unique<PaletteResponder>(screen_.own_palette(), urxvt_palette_ways, draw));
        responders.push_back(std::make_unique<NoStatusReports>());
        responders.push_back(std::make_unique<CursorColourResponder>(black, false, false, cursor_colour));
        break;
    case TerminalAnswers::alacritty_like:
        responders.push_back(std::make_unique<PaletteResponder>(screen_.own_palette(), alacritty_palette_ways, draw));
        responders.push_back(std::make_unique<NoStatusReports>());
        responders.push_back(std::make_unique<CursorColourResponder>(black, true, true, cursor_colour));
        break;
    case TerminalAnswers::cterm_like:
        cterm_.emplace();
        screen_.set_own_palette(cterm_palette);
        responders.push_back(std::make_unique<PaletteResponder>(cterm_palette, cterm_palette_ways, draw));
        responders.push_back(std::make_unique<CtermResponder>());
        break;
    }
    if (options_.takes_size_requests)
        responders.push_back(std::make_unique<SizeRequestResponder>(
            [this](int columns, int rows) { size_asked_ = std::make_pair(columns, rows); }));
    return responders;
}

void PtyTerminal::start(const std::string& program, const std::vector<std::string>& arguments)
{
    JobPlan plan{};
    plan.program = program;
    plan.arguments = arguments;
    plan.working_directory = options_.working_directory;
    plan.environment = options_.environment;
    plan.columns = options_.columns;
    plan.rows = options_.rows;
    plan.passes_hang_up_on = options_.passes_hang_up_on;
    job_.start(plan);
}

void PtyTerminal::feed(std::string_view bytes)
{
    const std::string whole = whole_strings_.take(bytes);
    if (cterm_)
        feed_through_cterm(whole);
    else
        screen_.feed(whole);
    log_.feed(whole);
    if (size_asked_) {  // as a window takes a new size: after what came with the request
        const auto [columns, rows] = *size_asked_;
        size_asked_.reset();
        resize(columns, rows);
    }
}

// libvterm holds a glyph written to the last column until the next one
// comes, where CTerm moves on to the next row at once: a glyph that left the
// cursor where it was, in the last column, was written there.
void PtyTerminal::feed_through_cterm(std::string_view bytes)
{
    for (const CtermPiece& piece : cterm_->take(bytes)) {
        const std::pair<int, int> before = screen_.cursor();
        screen_.feed(piece.bytes);
        if (piece.glyph && before.first == screen_.columns() && screen_.cursor() == before && piece.autowrap) {
            ++last_column_wraps_;
            screen_.feed("\r\n");
        }
    }
}

void PtyTerminal::answer(std::string_view bytes)
{
    if (link_)
        link_->back.send(bytes, Clock::now());
    else if (job_.master_open() && !bytes.empty())
        write_keys(bytes);
}

bool PtyTerminal::inside_batch()
{
    const std::vector<std::string>& sequences = log_.sequences();
    for (; batch_scanned_ < sequences.size(); ++batch_scanned_) {
        if (sequences[batch_scanned_] == "CSI ?2026h")
            batch_open_ = true;
        else if (sequences[batch_scanned_] == "CSI ?2026l")
            batch_open_ = false;
    }
    return batch_open_;
}

void PtyTerminal::set_read_rate(double bytes_per_second)
{
    read_rate_ = bytes_per_second;
    read_credit_ = 0;
    credit_filled_ = Clock::now();
}

// The far end of the link: what the program wrote is taken at once and
// shown as it arrives; what the far end sent goes into the terminal's input
// as it arrives, as much as the input queue takes.
void PtyTerminal::deliver_over_link()
{
    for (std::string bytes; !(bytes = job_.read_output(0, 65536)).empty();)
        link_->out.send(bytes, Clock::now());
    feed(link_->out.take_arrived(Clock::now()));
    keys_waiting_ += link_->back.take_arrived(Clock::now());
    while (!keys_waiting_.empty() && job_.master_open()) {
        const long written = job_.write_input(keys_waiting_);
        if (written <= 0)
            break;  // the input queue is full: the rest waits
        keys_waiting_.erase(0, static_cast<std::size_t>(written));
    }
}

void PtyTerminal::pump_through_link(int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        deliver_over_link();
        const auto now = Clock::now();
        if (now >= deadline)
            return;
        auto until = deadline;
        for (const std::optional<LinkTime> next : {link_->out.next_arrival(), link_->back.next_arrival()})
            if (next)
                until = std::min(until, *next);
        if (!keys_waiting_.empty())
            until = std::min(until, now + std::chrono::milliseconds(5));
        const int wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
        if (const std::string bytes = job_.read_output(std::max(wait_ms, 0), 65536); !bytes.empty())
            link_->out.send(bytes, Clock::now());
    }
}

void PtyTerminal::pump(int timeout_ms)
{
    if (link_) {
        pump_through_link(timeout_ms);
        return;
    }
    // Waits up to timeout_ms for the first bytes, then takes whatever else
    // is there without waiting; a program that never stops writing is cut
    // off a little after the deadline. At a read rate, the link is a bucket
    // of bytes filled at that rate and holding a tenth of a second's worth.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms + 200);
    const auto wait_until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int wait_ms = timeout_ms;
    for (;;) {
        std::size_t most = 8192;
        if (read_rate_ > 0) {
            const auto now = Clock::now();
            const double filled = std::chrono::duration<double>(now - credit_filled_).count() * read_rate_;
            read_credit_ = std::min(read_rate_ / 10, read_credit_ + filled);
            credit_filled_ = now;
            if (read_credit_ < 1) {
                if (now >= wait_until)
                    return;
                usleep(2000);
                continue;
            }
            most = std::min(most, static_cast<std::size_t>(read_credit_));
        }
        const std::string bytes = job_.read_output(wait_ms, most);
        read_credit_ -= static_cast<double>(bytes.size());
        feed(bytes);
        if (bytes.empty() || Clock::now() > deadline)
            return;
        wait_ms = 0;
    }
}

bool PtyTerminal::wait_for(const std::function<bool()>& shows, int timeout_ms)
{
    // Over a link, what the far end shows between frames: a frame may have
    // arrived in part, and libvterm draws a synchronized-output batch as it
    // comes rather than whole.
    const auto condition = [&] { return shows() && (!link_ || !inside_batch()); };
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    pump(0);
    while (!condition()) {
        if (remaining_ms(deadline) == 0)
            return false;
        if (ended() && !link_busy()) {
            pump(0);
            return condition();
        }
        pump(std::min(remaining_ms(deadline), 50));
    }
    return true;
}

std::optional<ExitStatus> PtyTerminal::wait_exit(int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ended() && remaining_ms(deadline) > 0)
        pump(std::min(remaining_ms(deadline), 50));
    if (!ended())
        return std::nullopt;
    // The slave side stays open here, so all the job wrote is still there;
    // over a link, until it has all arrived.
    if (job_.master_open())
        pump(0);
    while (link_busy() && remaining_ms(deadline) > 0)
        pump(std::min(remaining_ms(deadline), 50));
    job_.reap_shell();
    return job_.exit_status();
}

std::optional<ExitStatus> PtyTerminal::wait_exit_unread(int timeout_ms)
{
    job_.wait_unread(timeout_ms);
    return job_.exit_status();
}

void PtyTerminal::send(std::string_view bytes)
{
    if (link_) {
        link_->back.send(bytes, Clock::now());
        return;
    }
    write_keys(bytes);
}

void PtyTerminal::write_keys(std::string_view bytes)
{
    // A full input queue waits for the program to read it; once the program
    // has ended, or has stopped reading for good, the rest cannot go.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (!bytes.empty()) {
        const long written = job_.write_input(bytes);
        if (written < 0) {
            pump(10);
            if (ended() || Clock::now() > deadline)
                throw std::runtime_error("the program no longer reads its terminal; " + std::to_string(bytes.size()) +
                                         " bytes were not sent");
            continue;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void PtyTerminal::resize(int columns, int rows)
{
    options_.columns = columns;
    options_.rows = rows;
    screen_.resize(columns, rows);
    job_.resize(columns, rows);
}

std::string PtyTerminal::screen_text() const
{
    std::string text;
    for (int row = 1; row <= rows(); ++row) {
        char label[16] = {};
        std::snprintf(label, sizeof label, "%2d|", row);
        text += label + row_text(row) + "|\n";
    }
    const auto [column, row] = cursor();
    text += "cursor (" + std::to_string(column) + "," + std::to_string(row) + ") " +
            (cursor_visible() ? "shown" : "hidden") + "\n";
    text += ended() ? "vaqapp ended: " + describe(*job_.exit_status()) + "\n" : "";
    return text;
}

std::string modes_difference(const termios& before, const termios& after)
{
    std::string difference;
    auto compare = [&](const char* name, unsigned long was, unsigned long now) {
        if (was != now) {
            char line[96] = {};
            std::snprintf(line, sizeof line, "%s %#lx -> %#lx; ", name, was, now);
            difference += line;
        }
    };
    compare("c_iflag", before.c_iflag, after.c_iflag);
    compare("c_oflag", before.c_oflag, after.c_oflag);
    compare("c_cflag", before.c_cflag, after.c_cflag);
    compare("c_lflag", before.c_lflag, after.c_lflag);
    for (int i = 0; i < NCCS; ++i) {
        const std::string name = "c_cc[" + std::to_string(i) + "]";
        compare(name.c_str(), before.c_cc[i], after.c_cc[i]);
    }
    return difference;
}
