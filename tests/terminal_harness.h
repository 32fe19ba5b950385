// Runs a program in a pseudo-terminal and shows what it writes through a real
// terminal emulator (libvterm), so that tests see the screen as a person at
// an xterm would: glyphs, 24-bit colours, the cursor, the title and modes.
//
// The program runs as a job under a tiny stand-in for a shell: a session
// leader that owns the terminal, puts the job in its own foreground process
// group (so Ctrl-Z stops it as at a shell prompt), passes a hang-up on to it
// and reports how it ended. The harness keeps its own descriptor of the
// terminal's slave side, so it can read the modes the program left and the
// keys the program left unread, after the program has gone.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::string describe(const Rgb& colour);

// One cell as the emulator shows it. Colours are resolved to RGB; the
// default flags say the terminal's own default colour is meant.
struct CellView {
    std::string glyph;  // UTF-8; "" for a cell never written
    Rgb foreground{};
    Rgb background{};
    bool default_foreground = false;
    bool default_background = false;
    int foreground_index = -1;  // the palette entry the foreground names; -1 for a colour of its own
};

// How a job ended. A job killed by a signal counts as 128 + the signal, as
// a shell reports it.
struct ExitStatus {
    bool exited = false;  // false: killed by signal
    int code = 0;         // exit code, or the signal number when killed
    long cpu_us = 0;      // user + system time the job used in all
    int shell_code() const { return exited ? code : 128 + code; }
};

std::string describe(const ExitStatus& status);

// What the terminal answers when the program asks it something.
enum class TerminalAnswers {
    nothing,          // not even the device attributes
    attributes,       // the device attributes only (libvterm as it is)
    palette_ignored,  // also its palette entries, but changes to them do nothing
    // As konsole does: its palette entries as a program set them, though it
    // goes on drawing with its own, and its name and version (XTVERSION).
    palette_reported_not_drawn,
    palette,          // also its palette entries, and it takes changes (OSC 4, OSC 104), as xterm does
};

struct TerminalOptions {
    int columns = 80;
    int rows = 25;
    std::string working_directory;        // the job's current directory
    std::vector<std::string> environment;  // NAME=VALUE, the job's whole environment
    TerminalAnswers answers = TerminalAnswers::attributes;
    // false: the stand-in shell keeps a hang-up to itself, as when the
    // terminal goes without the job hearing of it.
    bool passes_hang_up_on = true;
};

// A palette entry the program set (OSC 4), in the order it came.
struct PaletteChange {
    int entry = 0;
    Rgb colour{};
};

// A fresh environment of an xterm-compatible terminal with 24-bit colour,
// outside tmux and GNU screen.
std::vector<std::string> truecolour_xterm_environment();

class TerminalSession {
public:
    explicit TerminalSession(TerminalOptions options);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    void start(const std::string& program, const std::vector<std::string>& arguments = {});

    // Reads what the program wrote for up to timeout_ms (0: only what is
    // there now) and feeds it to the emulator.
    void pump(int timeout_ms);
    // Pumps until the condition holds or the deadline passes.
    bool wait_for(const std::function<bool()>& condition, int timeout_ms);
    // Pumps until the job has ended and everything it wrote is shown.
    std::optional<ExitStatus> wait_exit(int timeout_ms);
    // Waits for the job's end without reading what it writes: a terminal
    // that has stopped reading.
    std::optional<ExitStatus> wait_exit_unread(int timeout_ms);
    // From now on pump reads at most this many bytes a second, as a slow
    // link does; 0: as fast as they come.
    void set_read_rate(double bytes_per_second);
    bool ended() const { return exit_status_.has_value(); }

    // Bytes as the terminal sends them when keys are typed. Throws when the
    // program stops reading before all are sent.
    void send(std::string_view bytes);
    void signal_job(int signal_number);
    void signal_job_group(int signal_number);
    // Gives the terminal a new size, as a window resize does (the kernel
    // sends SIGWINCH), and the emulator the same size.
    void resize(int columns, int rows);
    // The terminal window closes: the master side goes away.
    void close_master();
    // Bytes straight into the emulator, as if the program had written them.
    void feed_emulator(std::string_view bytes);

    // Positions are (column, row), 1-based.
    CellView cell(int column, int row) const;
    std::string text_at(int column, int row, int length) const;
    std::string row_text(int row) const;  // the whole row, unwritten cells as blanks
    std::string screen_text() const;      // every row, for failure messages
    int columns() const { return options_.columns; }
    int rows() const { return options_.rows; }
    std::pair<int, int> cursor() const;
    bool cursor_visible() const { return cursor_visible_; }
    // The pen the emulator holds now: true when both colours are the
    // terminal's defaults (the program reset them).
    bool pen_colours_default() const;

    // The terminal's modes as the slave side has them now, and as they were
    // before the job started.
    termios slave_modes() const;
    const termios& modes_at_start() const { return modes_at_start_; }
    // Bytes waiting in the terminal's input queue, read without waiting.
    std::string read_unread_input();

    pid_t job_pid() const { return job_pid_; }
    // 'R', 'S', 'T' ... from /proc; 0 when the job is gone.
    char job_state() const;
    // User + system time of the running job, microseconds; -1 when gone.
    long job_cpu_us() const;
    // The system call the job is blocked in, as /proc shows it: its number
    // (SYS_write ...) and first argument; nullopt while it runs or when gone.
    struct SystemCall {
        long number = -1;
        long first_argument = -1;
    };
    std::optional<SystemCall> job_system_call() const;

    // Everything the program sent besides text, in order: "CSI ?25l",
    // "CSI 38;2;255;255;255m", "ESC 7", "OSC 0;x", "C0 7".
    const std::vector<std::string>& sequences() const { return sequences_; }
    // Terminal properties the emulator was asked to set: "cursorvisible=0",
    // "altscreen=1", "title=...".
    const std::vector<std::string>& property_changes() const { return property_changes_; }
    int bells() const { return bells_; }
    // How many times a byte came in the program's output so far, whatever
    // the emulator made of it (it swallows a CAN without a word).
    std::size_t byte_count(unsigned char byte) const { return byte_counts_[byte]; }
    // Palette entries set through OSC 4, and how often OSC 104 reset them.
    const std::vector<PaletteChange>& palette_changes() const { return palette_changes_; }
    int palette_resets() const { return palette_resets_; }
    // A palette entry 0..15 as the emulator has it now, and as it started.
    Rgb palette_entry(int entry) const;
    Rgb default_palette_entry(int entry) const { return default_palette_[static_cast<std::size_t>(entry & 15)]; }
    int scrolled_lines() const { return scrolled_lines_; }

    // Callbacks of the emulator.
    void note_property(int property, const std::string& value);
    void note_bell() { ++bells_; }
    void note_scroll() { ++scrolled_lines_; }
    void note_sequence(std::string text) { sequences_.push_back(std::move(text)); }
    void answer_terminal_query(std::string_view bytes);
    void palette_command(std::string_view command);
    void version_query();

private:
    void read_report();
    void feed(std::string_view bytes);

    TerminalOptions options_;
    VTerm* terminal_ = nullptr;       // the emulator
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    VTerm* sequence_log_ = nullptr;   // a second parser that only records sequences
    int master_fd_ = -1;
    int slave_fd_ = -1;
    int report_fd_ = -1;
    pid_t leader_pid_ = -1;
    pid_t job_pid_ = -1;
    std::string report_bytes_;
    std::optional<ExitStatus> exit_status_;
    termios modes_at_start_{};
    bool cursor_visible_ = true;
    int bells_ = 0;
    int scrolled_lines_ = 0;
    std::vector<std::string> sequences_;
    std::vector<std::string> property_changes_;
    std::vector<PaletteChange> palette_changes_;
    std::array<std::size_t, 256> byte_counts_{};
    int palette_resets_ = 0;
    std::vector<Rgb> default_palette_;  // the emulator's 16 entries as it started
    std::vector<Rgb> reported_palette_;  // what it answers for them, where that is not what it draws
    double read_rate_ = 0;
    double read_credit_ = 0;
    std::chrono::steady_clock::time_point credit_filled_{};
};

// Compares the fields of two terminal modes that `stty -g` shows; empty
// when equal, else the fields that differ.
std::string modes_difference(const termios& before, const termios& after);

// A fresh, empty folder for one run; removed with its contents at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole content of a file; nullopt when it does not exist.
std::optional<std::string> file_content(const std::string& path);

// A run without a terminal on standard input, standard output or both,
// with the arguments given after the program's name. Where standard output
// is the terminal, what reached it is standard_output.
struct PlainRun {
    ExitStatus status{};
    std::string standard_output;
    std::string standard_error;
};

PlainRun run_without_terminal(const std::string& program, const std::string& working_directory,
                              bool stdin_is_terminal, bool stdout_is_terminal, int timeout_ms,
                              const std::vector<std::string>& arguments = {});
