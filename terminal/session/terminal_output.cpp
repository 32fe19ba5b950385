#include "terminal/session/terminal_output.h"

#include "terminal/session/flow_window.h"
#include "terminal/session/output_queue.h"
#include "terminal/session/size_request.h"
#include "terminal/tty/terminal_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// Two frames of the largest size: one pending, one just drawn.
constexpr std::size_t queue_bytes = 2 * screen_cell_count * 64 + 4096;

TerminalWriter writer{};
OutputQueue queue{};
bool bell_waiting = false;   // to ring after the frame that is waiting
ConsoleFrame shown_frame{};  // the console as the last present showed it
TerminalSize terminal_size{screen_columns, screen_rows};
bool notice_shown = false;
bool handing_back = false;  // frames wait meanwhile
SizeRequest size_request{};
std::string fault_end;  // what a fault sends, reserved once
// What the terminal has answered for, and whether the newest frame waits
// for the link (flow_window.h).
FlowWindow window{};
bool frame_held = false;

bool terminal_too_small()
{
    return terminal_size.columns < screen_columns || terminal_size.rows < screen_rows;
}

// What a fault sends follows what the writer would leave.
void follow_fault_end()
{
    if (!writer_take_leave_changed(writer))
        return;
    fault_end.clear();
    writer_append_fault_end(writer, fault_end);
    set_fault_end(fault_end);
}

// The writer's output joins the queue; the window counts it as gone.
void queue_writer_output(bool ends_with_request = false)
{
    flow_sent(window, writer.output.size(), ends_with_request, Clock::now());
    queue_add(queue, writer.output);
    writer.output.clear();
    follow_fault_end();
}

// The size the terminal is given back at the end, as the request stands.
void give_back_size_as_requested()
{
    const std::optional<TerminalSize> size = size_to_give_back(size_request);
    writer_give_back_size(writer, size ? size->columns : 0, size ? size->rows : 0);
}

// A frame's bytes, with the request after them that the window needs the
// answer to, while it can tell one more apart.
void send_frame_output()
{
    const bool request = !writer.output.empty() && flow_takes_request(window);
    if (request)
        writer_request_status(writer);
    queue_writer_output(request);
    output_send_pending_bytes();
}

// The screen as it is now into the writer's output, or the size notice.
void render_now()
{
    if (!terminal_too_small()) {
        notice_shown = false;
        writer_draw(writer, shown_frame.cells, shown_frame.palette, shown_frame.cursor);
    } else if (!notice_shown) {
        writer_draw_size_notice(writer, terminal_size.columns, terminal_size.rows);
        notice_shown = true;
    }
    if (bell_waiting)
        writer_bell(writer);  // after what was written before it
    bell_waiting = false;
}

}  // namespace

void output_start()
{
    queue_reserve(queue, queue_bytes);
    fault_end.reserve(fault_end_capacity);
}

void output_choose_colours(ColourMode mode, const WriterOptions& options)
{
    writer_start(writer, mode, options);
    give_back_size_as_requested();
    follow_fault_end();
}

void output_set_frame(const ConsoleFrame& frame)
{
    shown_frame = frame;
}

bool output_take_size(TerminalSize size)
{
    const bool changed = size != terminal_size;
    terminal_size = size;
    note_terminal_size(size_request, size);
    give_back_size_as_requested();
    follow_fault_end();
    return changed;
}

bool output_screen_shown()
{
    return !terminal_too_small();
}

bool output_ask_for_room()
{
    size_request = size_request_for(terminal_size);
    if (!awaits_size(size_request, terminal_size))
        return false;
    if (!writer_ask_for_size(writer, size_request.asked.columns, size_request.asked.rows)) {
        size_request = SizeRequest{};
        return false;
    }
    queue_writer_output();
    output_send_pending_bytes();
    return true;
}

bool output_awaits_room()
{
    return awaits_size(size_request, terminal_size) && terminal_too_small();
}

void output_add(std::string_view bytes)
{
    flow_sent(window, bytes.size(), false, Clock::now());
    queue_add(queue, bytes);
}

void output_request_status()
{
    if (!flow_takes_request(window))
        return;
    writer_request_status(writer);
    queue_writer_output(true);
}

bool output_pending()
{
    return !queue_empty(queue);
}

void output_send_pending_bytes()
{
    while (!queue_empty(queue) && !tty_gone()) {
        const std::size_t taken = tty_write(queue_unsent(queue));
        if (tty_gone())
            queue_drop(queue);  // nobody reads it any more
        else if (taken == 0)
            return;  // the next wait watches for room
        else
            queue_taken(queue, taken);
    }
}

void output_send_pending()
{
    output_send_pending_bytes();
    if (queue_frame_due(queue))
        output_show_newest();
}

void output_show_newest()
{
    if (handing_back || !queue_takes_frame(queue) || tty_gone())
        return;
    frame_held = !flow_frame_may_go(window, Clock::now());
    if (frame_held)
        return;  // the newest goes once the link has room
    render_now();
    send_frame_output();
}

void output_draw_everything_again()
{
    writer_forget_screen(writer);
    notice_shown = false;
    output_show_newest();
}

void output_ring_bell()
{
    bell_waiting = true;
    output_show_newest();
}

void output_answered(int count)
{
    const Clock::time_point now = Clock::now();
    for (int k = 0; k < count; ++k)
        flow_answered(window, now);
    output_send_when_due();
}

std::optional<std::chrono::steady_clock::time_point> output_next_chance()
{
    return frame_held ? flow_next_chance(window, Clock::now()) : std::nullopt;
}

void output_send_when_due()
{
    if (frame_held && flow_frame_may_go(window, Clock::now()))
        output_show_newest();
}

void output_forget_answers()
{
    flow_forget(window);
}

std::optional<std::chrono::milliseconds> output_answer_time()
{
    return flow_answer_time(window);
}

std::optional<std::chrono::steady_clock::time_point> output_answered_by()
{
    const Clock::time_point now = Clock::now();
    if (window.unanswered == 0 || !flow_answering(window, now))
        return std::nullopt;
    return flow_answer_expected_by(window, now);
}

void output_take_options(const WriterOptions& options)
{
    writer_take_options(writer, options);
    follow_fault_end();
}

void output_change_colours(ColourMode mode, const WriterOptions& options)
{
    writer_change_mode(writer, mode, options);
    give_back_size_as_requested();
    follow_fault_end();
}

void output_hand_back(std::string_view message_line)
{
    handing_back = true;
    if (!terminal_too_small())
        writer_draw_to_leave(writer, shown_frame.cells, shown_frame.palette, shown_frame.cursor);
    writer_leave(writer);
    writer_message_line(writer, message_line);
    // Asked last, so that the answers still to come are in before the
    // terminal is the shell's again.
    const bool request = flow_answering(window, Clock::now()) && flow_takes_request(window);
    if (request)
        writer_request_status(writer);
    queue_writer_output(request);
    queue_forget_frame(queue);
    frame_held = false;
}

bool output_handing_back()
{
    return handing_back;
}

void output_cut_short(std::string_view message_line)
{
    tty_flush_output();
    queue_drop(queue);
    writer_cancel_and_leave(writer);
    writer_message_line(writer, message_line);
    queue_writer_output();
}

void output_handed_back(bool drop)
{
    if (drop)
        queue_drop(queue);
    handing_back = false;
    writer_given_back(writer);
    size_request = SizeRequest{};
    follow_fault_end();
}
