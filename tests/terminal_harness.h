// Runs a program in a pseudo-terminal and shows what it writes through a real
// terminal emulator (libvterm), so that tests see the screen as a person at
// an xterm would: glyphs, 24-bit colours, the cursor, the title and modes.
// The terminal answers the program's questions as the terminal it plays
// does, can read slowly or stop reading, and goes away when told.
//
// Its parts, each a file of tests/harness/: the job in its pseudo-terminal
// under a stand-in shell (pty_job), the emulator's screen (emulator_screen),
// the log of every sequence sent (sequence_log), what /proc says of the job
// (proc_readings), runs without a terminal (plain_run); the terminals'
// answers, and CTerm's ways in front of the emulator, are
// tests/support/terminal_responders.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/harness/emulator_screen.h"
#include "tests/harness/plain_run.h"
#include "tests/harness/proc_readings.h"
#include "tests/harness/pty_job.h"
#include "tests/harness/sequence_log.h"
#include "tests/support/colour_names.h"
#include "tests/support/link_model.h"
#include "tests/support/terminal_responders.h"

// The terminal played: what it answers when the program asks it something.
// A terminal of other ways is a line here and a case of
// terminal_responders_for, with a responder of its own where it needs one.
enum class TerminalAnswers {
    nothing,          // not even the device attributes
    attributes,       // the device attributes only (libvterm as it is)
    palette_ignored,  // also its palette entries, but changes to them do nothing
    // As konsole does: its palette entries as a program set them, though it
    // goes on drawing with its own, and its name and version (XTVERSION).
    palette_reported_not_drawn,
    // Also its palette entries, and it takes changes (OSC 4, OSC 104), as
    // xterm does; and its cursor's colour, which it lets a program set and
    // reset (OSC 12, OSC 112).
    palette,
    // As mlterm does: its palette entries, taking changes, but losing the
    // sets after a bare OSC 104; its cursor's shape (libvterm's own answer
    // to DECRQSS), not its colour.
    mlterm_like,
    // As urxvt does: its palette entries, reporting a colour set as #rrggbb
    // shifted to 16 bits (ce00), taking no OSC 104; neither its cursor's
    // shape nor its colour, though it takes a colour set (OSC 12) and has no
    // way back (no OSC 112).
    urxvt_like,
    // As alacritty does: its palette entries, taking changes, but ignoring
    // an OSC of more than 16 parameters; its cursor's colour (set and reset)
    // but not its shape.
    alacritty_like,
    // As CTerm, SyncTERM's terminal, does (CtermFront): a
    // code page 437 screen, every byte of text from 0x80 up a glyph of it;
    // an OSC string ended by BEL cut off there and the bell rung; a wrap as
    // soon as the last column is written; its own palette (cterm_palette),
    // answering and taking OSC 4 only where ST ends it, colours only as
    // rgb:, and the rest of its answers (CtermResponder).
    cterm_like,
};

struct TerminalOptions {
    int columns = 80;
    int rows = 25;
    std::string working_directory;         // the job's current directory
    std::vector<std::string> environment;  // NAME=VALUE, the job's whole environment
    TerminalAnswers answers = TerminalAnswers::attributes;
    // false: the stand-in shell keeps a hang-up to itself, as when the
    // terminal goes without the job hearing of it.
    bool passes_hang_up_on = true;
    // It takes a program's request for a size (CSI 8 ; rows ; columns t),
    // as VTE, mlterm, urxvt and xterm with its window operations allowed.
    bool takes_size_requests = false;
    // What the terminal was left showing by what ran in it before, fed to
    // the emulator before the job starts ("\x1b[2 q": a steady block cursor).
    std::string shown_before;
    // The terminal at the far end of a link as ssh makes it (link_model.h):
    // what the program writes is taken at once and shown once the link has
    // carried it; the terminal's answers and the keys sent go back the same
    // way. None: the terminal is the pseudo-terminal's other side.
    std::optional<LinkShape> link;
};

class PtyTerminal {
public:
    explicit PtyTerminal(TerminalOptions options);
    ~PtyTerminal() = default;
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    void start(const std::string& program, const std::vector<std::string>& arguments = {});

    // Reads what the program wrote for up to timeout_ms (0: only what is
    // there now) and feeds it to the emulator.
    void pump(int timeout_ms);
    // Pumps until the screen shows what `shows` looks for or the deadline
    // passes; over a link, between frames (outside a synchronized-output
    // batch).
    bool wait_for(const std::function<bool()>& shows, int timeout_ms);
    // Pumps until the job has ended and everything it wrote is shown.
    std::optional<ExitStatus> wait_exit(int timeout_ms);
    // Waits for the job's end without reading what it writes: a terminal
    // that has stopped reading.
    std::optional<ExitStatus> wait_exit_unread(int timeout_ms);
    // From now on pump reads at most this many bytes a second, as a slow
    // link does; 0: as fast as they come.
    void set_read_rate(double bytes_per_second);
    bool ended() const { return job_.exit_status().has_value(); }

    // Bytes as the terminal sends them when keys are typed. Throws when the
    // program stops reading before all are sent. Over a link they go once it
    // has carried them, as pump or wait_for passes the time.
    void send(std::string_view bytes);
    // Over a link: bytes still on their way, either way.
    bool link_busy() const { return link_ && (!link_->out.empty() || !link_->back.empty()); }
    void signal_job(int signal_number) { job_.signal_job(signal_number); }
    void signal_job_group(int signal_number) { job_.signal_job_group(signal_number); }
    // Gives the terminal a new size, as a window resize does (the kernel
    // sends SIGWINCH), and the emulator the same size.
    void resize(int columns, int rows);
    // The terminal window closes: the master side goes away.
    void close_master() { job_.close_master(); }
    // Bytes straight into the emulator (as CTerm takes them, where it plays
    // CTerm), as if the program had written them.
    void feed_emulator(std::string_view bytes)
    {
        if (cterm_)
            feed_through_cterm(bytes);
        else
            screen_.feed(bytes);
    }

    // Positions are (column, row), 1-based.
    CellView cell(int column, int row) const { return screen_.cell(column, row); }
    std::string text_at(int column, int row, int length) const { return screen_.text_at(column, row, length); }
    std::string row_text(int row) const { return screen_.row_text(row); }  // unwritten cells as blanks
    std::string screen_text() const;  // every row, the cursor and the end, for failure messages
    int columns() const { return screen_.columns(); }
    int rows() const { return screen_.rows(); }
    std::pair<int, int> cursor() const { return screen_.cursor(); }
    bool cursor_visible() const { return screen_.cursor_visible(); }
    int cursor_shape() const { return screen_.cursor_shape(); }
    bool cursor_blinks() const { return screen_.cursor_blinks(); }
    // The colour a program set the cursor to (OSC 12); nullopt while it has
    // the terminal's own.
    std::optional<Rgb> cursor_colour() const { return cursor_colour_; }
    // The pen the emulator holds now: true when both colours are the
    // terminal's defaults (the program reset them).
    bool pen_colours_default() const { return screen_.pen_colours_default(); }

    // The terminal's modes as the slave side has them now, and as they were
    // before the job started.
    termios slave_modes() const { return job_.slave_modes(); }
    const termios& modes_at_start() const { return job_.modes_at_start(); }
    // Bytes waiting in the terminal's input queue, read without waiting.
    std::string read_unread_input() { return job_.read_unread_input(); }
    // How many bytes wait there, left as they are: 0 once the program has
    // read all that was sent.
    std::size_t unread_input_size() const { return job_.unread_input_size(); }

    pid_t job_pid() const { return job_.job_pid(); }
    // 'R', 'S', 'T' ... from /proc; 0 when the job is gone.
    char job_state() const { return process_state(job_.job_pid()); }
    // User + system time of the running job, microseconds; -1 when gone.
    long job_cpu_us() const { return process_cpu_us(job_.job_pid()); }
    // Its resident memory, KiB; -1 when gone.
    long job_resident_kib() const { return process_resident_kib(job_.job_pid()); }
    bool job_has_open(const std::string& path) const { return process_has_open(job_.job_pid(), path); }
    // The system call the job is blocked in; nullopt while it runs or when gone.
    using SystemCall = ::SystemCall;
    std::optional<SystemCall> job_system_call() const { return process_system_call(job_.job_pid()); }

    // Everything the program sent besides text, in order (see SequenceLog).
    const std::vector<std::string>& sequences() const { return log_.sequences(); }
    // Terminal properties the emulator was asked to set: "cursorvisible=0",
    // "altscreen=1", "title=...".
    const std::vector<std::string>& property_changes() const { return screen_.property_changes(); }
    int bells() const { return screen_.bells(); }
    // How many times a byte came in the program's output so far, whatever
    // the emulator made of it (it swallows a CAN without a word).
    std::size_t byte_count(unsigned char byte) const { return log_.byte_count(byte); }
    // Palette entries set through OSC 4, and how often a bare OSC 104 reset
    // them all.
    const std::vector<PaletteChange>& palette_changes() const { return log_.palette_changes(); }
    int palette_resets() const { return log_.palette_resets(); }
    // A palette entry 0..15 as the emulator has it now, and as it started.
    Rgb palette_entry(int entry) const { return screen_.palette_entry(entry); }
    Rgb default_palette_entry(int entry) const { return screen_.own_palette()[static_cast<std::size_t>(entry & 15)]; }
    int scrolled_lines() const { return screen_.scrolled_lines(); }
    // As CTerm (cterm_like; 0 for the others): glyphs written to the last
    // column while autowrap was on, each of which moved the cursor to the
    // next row at once (scrolling at the bottom); OSC strings a BEL ended.
    int last_column_wraps() const { return last_column_wraps_; }
    int strings_ended_by_bell() const { return cterm_ ? cterm_->strings_ended_by_bell() : 0; }
    // As CTerm: autowrap on now, as the terminal starts (and for the others).
    bool autowrap() const { return !cterm_ || cterm_->autowrap(); }

private:
    void feed(std::string_view bytes);
    void feed_through_cterm(std::string_view bytes);
    void answer(std::string_view bytes);
    Responders responders_for(TerminalAnswers answers);
    void write_keys(std::string_view bytes);
    void pump_through_link(int timeout_ms);
    bool inside_batch();
    void deliver_over_link();

    TerminalOptions options_;
    PtyJob job_;
    EmulatorScreen screen_;
    SequenceLog log_;
    // What the emulator is fed, as CTerm takes it; before responders_, which
    // sets it up.
    std::optional<CtermFront> cterm_;
    Responders responders_;  // the terminal played
    std::optional<Rgb> cursor_colour_;
    std::optional<std::pair<int, int>> size_asked_;  // columns and rows, taken once the bytes are fed
    WholeStrings whole_strings_;
    std::size_t batch_scanned_ = 0;  // of the sequences logged
    bool batch_open_ = false;
    std::optional<LinkModel> link_;
    int last_column_wraps_ = 0;
    std::string keys_waiting_;  // arrived over the link, not yet taken by the terminal's input queue
    double read_rate_ = 0;
    double read_credit_ = 0;
    std::chrono::steady_clock::time_point credit_filled_{};
};

// Compares the fields of two terminal modes that `stty -g` shows; empty
// when equal, else the fields that differ.
std::string modes_difference(const termios& before, const termios& after);
