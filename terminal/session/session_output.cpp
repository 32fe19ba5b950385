// What goes to the terminal: frames through the writer into the output
// queue, paced by the flow window, the size notice and the request to
// grow, the hand-back, and what a fault sends kept up to date.
#include "terminal/session/terminal_session.h"

namespace {

// Two frames of the largest size: one pending, one just drawn.
constexpr std::size_t queue_bytes = 2 * screen_cell_count * 64 + 4096;

bool terminal_too_small(const TerminalSession& session)
{
    return session.size.columns < screen_columns || session.size.rows < screen_rows;
}

}  // namespace

// What a fault sends follows what the writer would leave.
void session_follow_fault_end(TerminalSession& session)
{
    if (!writer_take_leave_changed(session.writer))
        return;
    session.fault_end.clear();
    writer_append_fault_end(session.writer, session.fault_end);
    session.fault_end_changed = true;
}

// The writer's output joins the queue; the window counts it as gone.
void session_queue_writer_output(TerminalSession& session, SessionTime now, bool ends_with_request)
{
    flow_sent(session.window, session.writer.output.size(), ends_with_request, now);
    queue_add(session.queue, session.writer.output);
    session.writer.output.clear();
    session_follow_fault_end(session);
}

namespace {

void queue_writer_output(TerminalSession& session, SessionTime now, bool ends_with_request = false)
{
    session_queue_writer_output(session, now, ends_with_request);
}

// The size the terminal is given back at the end, as the request stands.
void give_back_size_as_requested(TerminalSession& session)
{
    const std::optional<TerminalSize> size = size_to_give_back(session.size_request);
    writer_give_back_size(session.writer, size ? size->columns : 0, size ? size->rows : 0);
}

// A frame's bytes, with the request after them that the window needs the
// answer to, while it can tell one more apart.
void send_frame_output(TerminalSession& session, SessionTime now)
{
    const bool request = !session.writer.output.empty() && flow_takes_request(session.window);
    if (request)
        writer_request_status(session.writer);
    queue_writer_output(session, now, request);
}

// The screen as it is now into the writer's output, or the size notice.
// The most a piece of a frame may take over a slow link: what the link
// carries in a fade's step, so that a newer frame never waits long behind
// an older one; 0 where the link is fast or not measured yet (frames then
// go whole).
std::size_t piece_bytes(const TerminalSession& session)
{
    constexpr double step_ms = 40;
    constexpr double whole_frame_bytes = 8192;
    const double bytes = session.window.bytes_per_ms * step_ms;
    if (bytes <= 0 || bytes >= whole_frame_bytes)
        return 0;
    return std::max<std::size_t>(256, static_cast<std::size_t>(bytes));
}

// The screen as it is now into the writer's output, or the size notice;
// over a slow link a piece of it. True when it has gone whole.
bool render_now(TerminalSession& session)
{
    const ConsoleFrame& frame = session.shown_frame;
    bool whole = true;
    if (!terminal_too_small(session)) {
        session.notice_shown = false;
        const std::size_t most = piece_bytes(session);
        if (most == 0)
            writer_draw(session.writer, frame.cells, frame.palette, frame.cursor);
        else
            whole = writer_draw_piece(session.writer, frame.cells, frame.palette, frame.cursor, most);
    } else if (!session.notice_shown) {
        writer_draw_size_notice(session.writer, session.size.columns, session.size.rows);
        session.notice_shown = true;
    }
    if (whole && session.bell_waiting) {
        writer_bell(session.writer);  // after what was written before it
        session.bell_waiting = false;
    }
    return whole;
}

// The longest a frame waits for the link, whatever the flow window
// predicts: an estimate thrown far out (answers slowed by a busy terminal
// or machine, taken for a slow link) must never freeze the screen. Over a
// slow link a frame goes in pieces of a step's worth, so one every half
// second cannot build a backlog.
constexpr std::chrono::milliseconds longest_hold{500};

// Whether the newest frame may go now: the link has room, or it has
// waited as long as a frame may.
bool frame_may_go(const TerminalSession& session, SessionTime now)
{
    return flow_frame_may_go(session.window, now) || (session.frame_held && now >= session.held_since + longest_hold);
}

// The newest screen goes out now, unless bytes are still pending or the
// link is full: then it waits for them to go.
void show_newest(TerminalSession& session, SessionTime now)
{
    if (session.handing_back || !queue_takes_frame(session.queue) || session.gone)
        return;
    if (!frame_may_go(session, now)) {
        if (!session.frame_held)
            session.held_since = now;
        session.frame_held = true;
        return;  // the newest goes once the link has room
    }
    const bool whole = render_now(session);
    send_frame_output(session, now);
    // The rest goes as the link makes room, or a newer frame in its place.
    session.frame_held = !whole;
    session.held_since = now;
}

// A terminal too small for the screen is asked to grow; true when asked.
bool ask_for_room(TerminalSession& session, SessionTime now)
{
    session.size_request = size_request_for(session.size);
    if (!awaits_size(session.size_request, session.size))
        return false;
    if (!writer_ask_for_size(session.writer, session.size_request.asked.columns, session.size_request.asked.rows)) {
        session.size_request = SizeRequest{};
        return false;
    }
    queue_writer_output(session, now);
    session.room_asked_at = now;
    return true;
}

// Asked to grow and not grown yet: as long as a round of answers has, so
// that the screen rather than the size notice comes first where it grows.
std::optional<SessionTime> room_awaited_until(const TerminalSession& session)
{
    if (!awaits_size(session.size_request, session.size) || !terminal_too_small(session))
        return std::nullopt;
    const auto answer_time = flow_answer_time(session.window).value_or(std::chrono::milliseconds(0));
    return session.room_asked_at + std::max<SessionTime::duration>(least_answer_wait, answer_time);
}

}  // namespace

void session_start(TerminalSession& session, const SessionStart& start, const ConsoleFrame& frame, SessionTime now)
{
    queue_reserve(session.queue, queue_bytes);
    session.fault_end.reserve(2048);
    chain_start(session.input, start.escape_timeout);
    WriterOptions options{};
    options.direct_mode = direct_colour_mode(start.environment);
    options.linux_dialect = speaks_linux_console(start.environment);
    options.erases_with_pen = erases_with_pen(start.environment);
    session.questions.environment = start.environment;
    session.questions.code_page_437_asked = start.code_page_437;
    TerminalDialect dialect = choose_dialect(start.environment, false);
    dialect.code_page_437 = dialect.code_page_437 || start.code_page_437;
    dialect.wraps_at_last_column = dialect.wraps_at_last_column || start.code_page_437;
    apply_dialect(session, options, dialect);
    const ColourMode mode = choose_colour_mode(start.environment);
    session_choose_colours(session, mode, options);
    session_take_size(session, start.size);
    session.shown_frame = frame;
    ask_for_room(session, now);  // before the questions, so that it grows while it answers
    if (asks_for_palette(start.environment))
        questions_start(session, mode, options, now);
    else
        session_request_status(session, now);  // its answer times the link before the first frame's
}

std::optional<SessionTime> session_starting_until(const TerminalSession& session, SessionTime now)
{
    std::optional<SessionTime> until;
    for (const std::optional<SessionTime> awaited : {questions_awaited_until(session), room_awaited_until(session)})
        if (awaited && now < *awaited)
            until = earlier(until, awaited);
    return until;
}

void session_started(TerminalSession& session, SessionTime now)
{
    questions_no_longer_awaited(session);
    session_draw_everything_again(session, now);  // clears the terminal once, then the whole screen
}

void session_note_frame(TerminalSession& session, const ConsoleFrame& frame)
{
    session.shown_frame = frame;
}

void session_present(TerminalSession& session, const ConsoleFrame& frame, SessionTime now)
{
    session.shown_frame = frame;
    show_newest(session, now);
}

void session_bell(TerminalSession& session, const ConsoleFrame& frame, SessionTime now)
{
    session.shown_frame = frame;
    session.bell_waiting = true;
    show_newest(session, now);
}

std::string_view session_unsent(const TerminalSession& session)
{
    return queue_unsent(session.queue);
}

bool session_output_pending(const TerminalSession& session)
{
    return !queue_empty(session.queue);
}

void session_taken(TerminalSession& session, std::size_t count, SessionTime now)
{
    queue_taken(session.queue, count);
    if (queue_frame_due(session.queue))
        show_newest(session, now);
    hand_back_moves_on(session, now);
}

void session_terminal_gone(TerminalSession& session)
{
    session.gone = true;
    queue_drop(session.queue);  // nobody reads it any more
    hand_back_moves_on(session, SessionTime{});
}

std::optional<SessionTime> session_next_chance(const TerminalSession& session, SessionTime now)
{
    if (!session.frame_held)
        return std::nullopt;
    return earlier(flow_next_chance(session.window, now), session.held_since + longest_hold);
}

void session_tick(TerminalSession& session, SessionTime now)
{
    if (session.frame_held && frame_may_go(session, now))
        show_newest(session, now);
    hand_back_moves_on(session, now);
}

void apply_dialect(TerminalSession& session, WriterOptions& options, const TerminalDialect& dialect)
{
    options.glyphs = dialect.code_page_437 ? GlyphEncoding::code_page_437 : GlyphEncoding::utf8;
    options.autowrap_off = dialect.wraps_at_last_column;
    options.no_size_request = dialect.cterm;
    options.osc.colours_as_rgb = dialect.cterm;
    options.fbterm_colours = dialect.fbterm;
    session.input.decoder.code_page_437 = dialect.code_page_437;
}

void session_probe(TerminalSession& session, SessionTime now)
{
    if (session.frame_held || session.handing_back || session.gone || !queue_empty(session.queue) ||
        !flow_wants_probe(session.window, now))
        return;
    writer_request_status(session.writer);
    session_queue_writer_output(session, now, true);
}

std::optional<SessionTime> session_probe_due_at(const TerminalSession& session, SessionTime now)
{
    if (session.frame_held || session.handing_back)
        return std::nullopt;
    return flow_probe_due_at(session.window, now);
}

bool session_screen_shown(const TerminalSession& session)
{
    return !terminal_too_small(session);
}

bool session_take_size(TerminalSession& session, TerminalSize size)
{
    const bool changed = size != session.size;
    session.size = size;
    writer_take_size(session.writer, size.columns, size.rows);
    note_terminal_size(session.size_request, size);
    give_back_size_as_requested(session);
    session_follow_fault_end(session);
    return changed;
}

void session_resized(TerminalSession& session, TerminalSize size, SessionTime now)
{
    if (session_take_size(session, size))
        session_draw_everything_again(session, now);
}

void session_draw_everything_again(TerminalSession& session, SessionTime now)
{
    writer_forget_screen(session.writer);
    session.notice_shown = false;
    show_newest(session, now);
}

void session_add(TerminalSession& session, std::string_view bytes, SessionTime now)
{
    flow_sent(session.window, bytes.size(), false, now);
    queue_add(session.queue, bytes);
}

void session_request_status(TerminalSession& session, SessionTime now)
{
    if (!flow_takes_request(session.window))
        return;
    writer_request_status(session.writer);
    queue_writer_output(session, now, true);
}

void session_choose_colours(TerminalSession& session, ColourMode mode, const WriterOptions& options)
{
    writer_start(session.writer, mode, options);
    writer_take_size(session.writer, session.size.columns, session.size.rows);
    give_back_size_as_requested(session);
    session_follow_fault_end(session);
}

void session_change_colours(TerminalSession& session, ColourMode mode, const WriterOptions& options)
{
    writer_change_mode(session.writer, mode, options);
    give_back_size_as_requested(session);
    session_follow_fault_end(session);
}

void session_take_options(TerminalSession& session, const WriterOptions& options)
{
    writer_take_options(session.writer, options);
    session_follow_fault_end(session);
}

void session_end_begins(TerminalSession& session)
{
    session.ending = true;
}

void session_resumed(TerminalSession& session, TerminalSize size, SessionTime now)
{
    flow_forget(session.window);  // the shell may have read them meanwhile
    session_take_size(session, size);
    ask_for_room(session, now);  // given back its size at the stop, it is asked again
}
