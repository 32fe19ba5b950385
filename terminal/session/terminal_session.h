// The terminal device's logic as one value, with no system call: what goes
// to the terminal (the console's frames through the writer into the output
// queue, paced by the flow window), what comes from it (the input chain),
// the start-up questions about its colours, the size request and its
// give-back, and the hand-back at a stop and at the end.
//
// It is driven by events, each with the time it happened: a frame
// presented, bytes read, bytes the terminal took, a new size, the time
// passing. It answers with bytes to write (session_unsent), key codes to
// push (input_chain.h's chain_keys), what a fault is to send, and when it
// wants to be woken (the deadlines below). The tty room (tty/terminal_tty.h)
// and one wait loop (tty/wait_loop.h) make every system call.
//
// While bytes are pending a present only notes its frame; the newest one
// goes once they are gone and the link has room (flow_window.h). A terminal
// too small for the screen is asked to grow (size_request.h) and gets the
// size notice in the screen's place until it is large enough.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_frame.h"
#include "terminal/colour_mode.h"
#include "terminal/input/input_chain.h"
#include "terminal/output/terminal_writer.h"
#include "terminal/session/flow_window.h"
#include "terminal/session/output_queue.h"
#include "terminal/session/palette_probe.h"
#include "terminal/session/size_request.h"
#include "terminal/session/terminal_size.h"

using SessionTime = std::chrono::steady_clock::time_point;

// The earlier of two moments; none stands for never.
inline std::optional<SessionTime> earlier(std::optional<SessionTime> a, std::optional<SessionTime> b)
{
    if (!a || !b)
        return a ? a : b;
    return *a < *b ? a : b;
}

// The start-up questions about the terminal's colours (palette_probe.h), in
// rounds. At start-up each round is waited for as long as the round trip
// says, at least 300 ms; answers that come later are still taken, and a
// round answered late is followed by the next at once. Palette mode found
// late takes over at the next present: one redraw in palette entries.
struct QuestionRounds {
    PaletteProbe probe{};
    // What the dialect is chosen from again once the terminal has answered
    // (CTerm says who it is only then).
    TerminalEnvironment environment{};
    bool code_page_437_asked = false;
    ColourMode mode_without_palette = ColourMode::true_colour;  // as the environment says
    WriterOptions chosen{};  // the writer's options at start, what the answers said added
    int rounds_asked = 0;    // each round ends with the device attributes
    bool at_start = false;   // start-up waits for the round out
    SessionTime round_sent_at{};
    bool rounds_go_on = false;  // a round was not answered in time: the rest follow its answers
};

// The hand-back, at a stop or the end: its bytes go, then the answers still
// to come are waited for; bytes the terminal does not take in time are
// thrown away and the reset sent again.
struct HandBack {
    enum class Phase { none, draining, flush_wanted, resending, awaiting_answers } phase = Phase::none;
    SessionTime until{};
    std::string message_line;  // sent again after a flush
    // Bytes written that the terminal has not taken from the kernel yet:
    // the hand-back has not drained while there are any.
    std::size_t terminal_holds = 0;
};

struct TerminalSession {
    TerminalWriter writer{};
    OutputQueue queue{};
    FlowWindow window{};
    bool frame_held = false;     // the newest frame waits for the link
    SessionTime held_since{};    // since when it has waited
    bool bell_waiting = false;   // to ring after the frame that is waiting
    ConsoleFrame shown_frame{};  // the console as the last present showed it
    TerminalSize size{screen_columns, screen_rows};
    bool notice_shown = false;
    bool handing_back = false;  // frames wait meanwhile
    bool ending = false;        // handed back for good: nothing more is asked
    bool gone = false;          // the terminal hung up: nothing more goes out
    SizeRequest size_request{};
    SessionTime room_asked_at{};
    // What a fault sends, kept as what the writer would leave; changed
    // says that the signal handler's copy is to be replaced.
    std::string fault_end;
    bool fault_end_changed = false;
    InputChain input{};
    QuestionRounds questions{};
    HandBack hand_back{};
};

// What the device learns of the terminal before the session starts.
struct SessionStart {
    TerminalEnvironment environment{};
    // Code page 437 asked for (--cp437, a board's drop file), whatever TERM
    // says.
    bool code_page_437 = false;
    TerminalSize size{screen_columns, screen_rows};
    std::chrono::milliseconds escape_timeout{default_escape_timeout_ms};
};

// How long the terminal has at least to answer each round of questions at
// start-up (more where the round trip takes longer), and to grow when asked.
inline constexpr std::chrono::milliseconds least_answer_wait{300};

// The colours chosen from the environment, the terminal asked to grow where
// it is too small, and the questions sent (or, where it is not asked, a
// status request whose answer times the link before the first frame's).
// The device then waits while session_starting says so, and draws.
void session_start(TerminalSession& session, const SessionStart& start, const ConsoleFrame& frame, SessionTime now);
// Start-up (and a resume) waits for answers or a larger terminal until
// this time, the earliest of what it still waits for; none once it need
// not wait any more.
std::optional<SessionTime> session_starting_until(const TerminalSession& session, SessionTime now);
// Start-up is over: the screen is drawn whole, the terminal cleared first.
void session_started(TerminalSession& session, SessionTime now);

// --- what goes out ---
// The screen to show from now on, noted without drawing it yet.
void session_note_frame(TerminalSession& session, const ConsoleFrame& frame);
void session_present(TerminalSession& session, const ConsoleFrame& frame, SessionTime now);
// The bell, after what the frame shows.
void session_bell(TerminalSession& session, const ConsoleFrame& frame, SessionTime now);
// The bytes to write now, and how many of them the terminal took.
std::string_view session_unsent(const TerminalSession& session);
bool session_output_pending(const TerminalSession& session);
void session_taken(TerminalSession& session, std::size_t count, SessionTime now);
// The terminal has gone: nothing more goes out.
void session_terminal_gone(TerminalSession& session);
// When a frame waiting for the link may go without another answer; none
// when no frame waits, or it waits for an answer.
std::optional<SessionTime> session_next_chance(const TerminalSession& session, SessionTime now);
// The time has come: a frame waiting for the link goes if it may now.
void session_tick(TerminalSession& session, SessionTime now);
// While the device waits for a key and nothing goes: a lone status request
// when the flow window wants the path timed again, and when it will.
void session_probe(TerminalSession& session, SessionTime now);
std::optional<SessionTime> session_probe_due_at(const TerminalSession& session, SessionTime now);
// Whether the screen is shown, rather than the size notice.
bool session_screen_shown(const TerminalSession& session);
// The terminal's size as read again; true when it changed.
bool session_take_size(TerminalSession& session, TerminalSize size);
// The same after a SIGWINCH: a new size draws everything again.
void session_resized(TerminalSession& session, TerminalSize size, SessionTime now);
// The terminal's contents are lost (resumed): cleared and drawn again whole.
void session_draw_everything_again(TerminalSession& session, SessionTime now);

// --- what comes in ---
// One read's bytes, the console's shift state read right after it.
void session_read(TerminalSession& session, std::string_view bytes, std::optional<std::uint8_t> shift_state,
                  SessionTime now);
// A key cut short (a lone Esc) or bytes held as an answer's start are taken
// as they stand once the escape timeout has passed; when that is due.
void session_end_cut_short(TerminalSession& session, SessionTime now);
std::optional<SessionTime> session_cut_short_deadline(const TerminalSession& session);

// --- stops and ends ---
// The hand-back (session_hand_back.cpp): the last screen and the terminal's
// own state after it, then the message line, queued to go as one diff of
// what was sent, nothing waiting for the link before it; frames wait
// meanwhile; no status request goes with them. Its bytes get 500 ms to go;
// then the answers still due are waited for as the link says, at most a
// second. Bytes the terminal has not taken in time are thrown away (the
// device flushes them when session_wants_output_flushed says so), any
// sequence cut short is cancelled, and the terminal's own state goes once
// more, with 100 ms to go. The device waits while session_handing_back.
void session_hand_back(TerminalSession& session, std::string_view message_line, SessionTime now);
bool session_handing_back(const TerminalSession& session);
// Until when the hand-back waits in its present phase.
std::optional<SessionTime> session_hand_back_until(const TerminalSession& session);
// Whether it waits for answers now (the device then reads the terminal).
bool session_awaits_last_answers(const TerminalSession& session);
// How many bytes written the terminal has still not taken from the
// kernel's queue, as the device finds while it waits for the hand-back.
void session_terminal_holds(TerminalSession& session, std::size_t bytes, SessionTime now);
// What the terminal has not taken is to be thrown away; then it has been.
bool session_wants_output_flushed(const TerminalSession& session);
void session_output_flushed(TerminalSession& session, SessionTime now);
// When the answers still to come should be in, where the terminal answers
// and some are to come; none otherwise.
std::optional<SessionTime> session_answers_due_by(const TerminalSession& session, SessionTime now);
// The program hands the terminal back for good: nothing more is asked.
void session_end_begins(TerminalSession& session);
// Continued after a stop: the answers asked for before it may have been
// read by the shell meanwhile, and are not waited for.
void session_resumed(TerminalSession& session, TerminalSize size, SessionTime now);

// --- the start-up questions (question_rounds.cpp) ---
void questions_start(TerminalSession& session, ColourMode mode, const WriterOptions& options, SessionTime now);
// A device attributes answer has come: a round is over.
void questions_answered(TerminalSession& session, SessionTime now);
// Start-up waits for the round out until this time; none when it does not.
std::optional<SessionTime> questions_awaited_until(const TerminalSession& session);
// A round of questions is out whose answers have not all come.
bool questions_unanswered(const TerminalSession& session);
// Start-up waits no longer: the rest of the rounds follow their answers.
void questions_no_longer_awaited(TerminalSession& session);
// What a round still out has changed in the terminal's palette, set back;
// for an end that comes before its answers. Empty while none is out.
std::string_view questions_restore_meanwhile(const TerminalSession& session);

// --- for the parts of the session ---
// The writer's options and the key decoder as the terminal's dialect says:
// code page 437 both ways, CTerm's ways, autowrap, fbterm's colours.
void apply_dialect(TerminalSession& session, WriterOptions& options, const TerminalDialect& dialect);
// The writer's output joins the queue; the window counts it as gone.
void session_queue_writer_output(TerminalSession& session, SessionTime now, bool ends_with_request = false);
// What a fault sends follows what the writer would leave.
void session_follow_fault_end(TerminalSession& session);
// The hand-back goes on to its next phase when its present one is over.
void hand_back_moves_on(TerminalSession& session, SessionTime now);
// Bytes that must go out whatever is pending (the questions, a palette set
// back), after what is queued.
void session_add(TerminalSession& session, std::string_view bytes, SessionTime now);
// The terminal is asked for its status after what is queued.
void session_request_status(TerminalSession& session, SessionTime now);
// The colours cells are sent in: at start, late (palette mode found), and
// what the terminal said of its palette and cursor, come late.
void session_choose_colours(TerminalSession& session, ColourMode mode, const WriterOptions& options);
void session_change_colours(TerminalSession& session, ColourMode mode, const WriterOptions& options);
void session_take_options(TerminalSession& session, const WriterOptions& options);
