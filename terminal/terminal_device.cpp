// The terminal device: the emulated screen on the terminal vaqapp runs in,
// and that terminal's keys as PC key codes. Every termios, ioctl, signal and
// poll call of the program is in this file.
//
// Output never blocks. The device writes to a file description of the
// terminal of its own, opened without blocking, and keeps what the terminal
// has not taken yet in a queue (output_queue.h); every wait (delays, key
// waits, the prompt's polls) watches the terminal for room as well as for
// input and signals, and sends more as it can. While bytes are pending a
// present only notes its frame; the newest one goes out once they are gone.
//
// Signal handlers only set flags and write a byte to a self-pipe; every wait
// (ppoll) watches that pipe, and the flags are acted on here, between waits,
// in the same round as the input and output that are ready: Ctrl-C (SIGINT)
// is the PC's Ctrl-Break; SIGTERM, SIGHUP, SIGQUIT and every other signal
// that would end the process end the program with 128 + the signal's number;
// Ctrl-Z stops it with the terminal handed back; SIGWINCH draws again when
// the size has changed. A terminal that has gone (hang-up, end of file, an
// I/O error) ends the program as a SIGHUP would, whatever the wait.
//
// At start-up the device asks the terminal for its palette (OSC 4) and, if
// it answers, whether it takes a change (terminal_answers.h): then the fades
// change the terminal's palette entries instead of recolouring the screen.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef __linux__
#include <linux/kd.h>
#endif

#include "console/console_device.h"
#include "console/delay_timeline.h"
#include "terminal/colour_mode.h"
#include "terminal/command_line.h"
#include "terminal/key_decoder.h"
#include "terminal/output_queue.h"
#include "terminal/terminal_answers.h"
#include "terminal/terminal_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int input_fd = STDIN_FILENO;
constexpr int standard_output_fd = STDOUT_FILENO;
constexpr int not_a_terminal_exit_code = 1;
// The terminal found gone without a SIGHUP having said so: the same end as
// a hang-up.
constexpr int terminal_gone_exit_code = 128 + SIGHUP;
// Most bytes taken from the terminal in one look at it, so that a flood of
// input cannot keep the program from its screen; and most keys queued
// before the rest is left with the terminal, which then holds back the
// sender, so that a flood during a fade cannot fill the memory.
constexpr std::size_t max_input_at_once = 4096;
constexpr std::size_t max_keys_queued = 4096;
// How long the terminal has to answer each round of questions at start-up.
constexpr auto answer_timeout = std::chrono::milliseconds(300);
// How long the bytes still pending get to go when the terminal is handed
// back; then they are thrown away.
constexpr auto hand_back_grace = std::chrono::milliseconds(500);
// After throwing them away there is room again for the few bytes of reset.
constexpr auto reset_grace = std::chrono::milliseconds(100);
// Two frames of the largest size: one pending, one just drawn.
constexpr std::size_t queue_bytes = 2 * screen_cell_count * 64 + 4096;

volatile std::sig_atomic_t end_signal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t continued = 0;
int wake_pipe[2] = {-1, -1};

termios shell_mode{};  // as the shell left the terminal; put back at every end
bool in_raw_mode = false;
// The terminal's output: a description of its own, not blocking; where the
// terminal's name cannot be opened, standard output itself, made not
// blocking for as long as the program has the terminal.
int output_fd = standard_output_fd;
bool shares_standard_output = false;
int shell_output_flags = 0;
bool terminal_gone = false;  // hung up, or writes fail: nothing more goes out
bool ending = false;         // handing the terminal back for good
bool handing_back = false;   // stops, resizes and frames wait meanwhile
int terminal_columns = screen_columns;
int terminal_rows = screen_rows;
bool notice_shown = false;

TerminalWriter writer{};
OutputQueue queue{};
bool bell_waiting = false;   // to ring after the frame that is waiting
ConsoleFrame shown_frame{};  // the console as the last present showed it
KeyDecoder decoder{};
Clock::time_point last_byte_at{};
// A lone Esc is told from the start of a sequence by nothing following it
// within this time; ESCDELAY sets it in milliseconds, as for ncurses.
std::chrono::milliseconds escape_timeout{default_escape_timeout_ms};
// The bytes of the keys pushed since the console's queue was last empty,
// and how many bytes and codes each key took, so that keys the program
// leaves unread can go back to the terminal at the end.
struct PushedKey {
    std::size_t byte_count = 0;
    std::size_t code_count = 0;
};
std::string pushed_bytes;
std::vector<PushedKey> pushed_keys;
std::string bytes_of_next_key;  // fed to the decoder since it last made a key or went idle
AnswerScanner answers{};
std::string answer_keys;          // what one read held besides answers
int attribute_answers_asked = 0;  // each round of questions ends with one
bool scanning_answers = false;    // answers asked for have not all come yet
// Where the last delay ended; each delay runs on from there, so the time
// spent drawing between delays is absorbed rather than added.
DelayTimeline<Clock::time_point> timeline{};

// --- signals: handlers set flags and write a wake-up byte, nothing else ---

// Every signal whose default action ends the process and that can be
// caught, besides SIGINT (Ctrl-Break) and the faults below.
constexpr int ending_signals[] = {
    SIGHUP, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// A fault (or one sent as if it were) cannot go through the end routine:
// the program may be broken. Its handler puts the terminal's modes and
// colours back, in a way safe in a handler, and dies of the signal.
constexpr int fault_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
// What it sends: any sequence cut short ended, colours, palette and cursor
// back. Made before the first draw, written from the handler as it is.
std::array<char, 64> fault_reset{};
std::size_t fault_reset_size = 0;

void wake()
{
    const int saved_errno = errno;
    const char byte = 0;
    // A full pipe already holds a wake-up.
    if (write(wake_pipe[1], &byte, 1) < 0) {
    }
    errno = saved_errno;
}

void on_interrupt(int)
{
    console_note_break();
    wake();
}

void on_end_signal(int signal_number)
{
    if (end_signal == 0)
        end_signal = signal_number;
    wake();
}

void on_resize(int)
{
    resized = 1;
    wake();
}

void on_stop(int)
{
    stop_requested = 1;
    wake();
}

void on_continue(int)
{
    continued = 1;
    wake();
}

void on_fault(int signal_number)
{
    if (in_raw_mode)
        tcsetattr(input_fd, TCSANOW, &shell_mode);
    if (shares_standard_output)
        fcntl(standard_output_fd, F_SETFL, shell_output_flags);
    if (write(output_fd, fault_reset.data(), fault_reset_size) < 0) {
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void prepare_fault_reset(ColourMode mode)
{
    std::string reset = "\x18\x1b[0m\x1b[?25h";
    if (mode == ColourMode::terminal_palette)
        reset += osc_palette_reset;
    if (mode == ColourMode::linux_console)
        reset += linux_palette_reset;
    reset += "\r\n";
    fault_reset_size = reset.copy(fault_reset.data(), fault_reset.size());
}

void handle(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR and the flags are looked at
    sigaction(signal_number, &action, nullptr);
}

// A signal the shell started the program with ignored (nohup, a background
// job) stays ignored; one that another part of the process already handles
// (a sanitizer's fault handler) is left to it.
bool disposition_is(int signal_number, void (*disposition)(int))
{
    struct sigaction current {};
    return sigaction(signal_number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == disposition;
}

void install_signal_handlers()
{
    handle(SIGINT, on_interrupt);
    for (int signal_number : ending_signals)
        if (!disposition_is(signal_number, SIG_IGN))
            handle(signal_number, on_end_signal);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        if (!disposition_is(signal_number, SIG_IGN))
            handle(signal_number, on_end_signal);
    for (int signal_number : fault_signals)
        if (disposition_is(signal_number, SIG_DFL))
            handle(signal_number, on_fault);
    handle(SIGWINCH, on_resize);
    handle(SIGTSTP, on_stop);
    handle(SIGCONT, on_continue);
    handle(SIGPIPE, SIG_IGN);  // a write to a vanished terminal reports EPIPE
}

// --- the terminal ---

[[noreturn]] void refuse_to_start(std::string_view line)
{
    const std::string text = std::string(line) + '\n';
    if (write(STDERR_FILENO, text.data(), text.size()) < 0) {
    }
    std::exit(not_a_terminal_exit_code);
}

bool open_wake_pipe()
{
    if (pipe(wake_pipe) != 0)
        return false;
    for (int fd : wake_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);  // the handler must never block
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return true;
}

// The terminal's own description for output, so that not blocking is a
// property of the program's writes alone and not of the shell's.
void open_output()
{
    const char* name = ttyname(standard_output_fd);
    const int fd = name != nullptr ? open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    struct stat ours {};
    struct stat standard {};
    if (fd >= 0 && fstat(fd, &ours) == 0 && fstat(standard_output_fd, &standard) == 0 &&
        ours.st_rdev == standard.st_rdev) {
        output_fd = fd;
        return;
    }
    if (fd >= 0)
        close(fd);
    output_fd = standard_output_fd;
    shares_standard_output = true;
    shell_output_flags = fcntl(standard_output_fd, F_GETFL);
}

void make_output_non_blocking()
{
    if (shares_standard_output)
        fcntl(standard_output_fd, F_SETFL, shell_output_flags | O_NONBLOCK);
}

void restore_output_flags()
{
    if (shares_standard_output)
        fcntl(standard_output_fd, F_SETFL, shell_output_flags);
}

int set_modes(const termios& modes)
{
    int result = 0;
    while ((result = tcsetattr(input_fd, TCSANOW, &modes)) != 0 && errno == EINTR) {
    }
    return result;
}

void enter_raw_mode()
{
    termios raw = shell_mode;
    raw.c_iflag &= ~tcflag_t(IXON);    // Ctrl-S and Ctrl-Q are keys, not flow control
    raw.c_iflag &= ~tcflag_t(ICRNL);   // Enter arrives as the CR (13) it sends
    raw.c_iflag &= ~tcflag_t(INLCR);   // and Ctrl-J as LF (10)
    raw.c_iflag &= ~tcflag_t(IGNCR);   // no CR is dropped
    raw.c_iflag &= ~tcflag_t(ISTRIP);  // all 8 bits of each UTF-8 byte
    raw.c_oflag &= ~tcflag_t(OPOST);   // bytes go out as written; the writer places every cell itself
    raw.c_lflag &= ~tcflag_t(ECHO);    // the console echoes what it wants, where it wants
    raw.c_lflag &= ~tcflag_t(ECHONL);  // not even line ends
    raw.c_lflag &= ~tcflag_t(ICANON);  // each byte as it comes, no line editing by the terminal
    raw.c_lflag &= ~tcflag_t(IEXTEN);  // Ctrl-V and Ctrl-O reach the program too
    raw.c_lflag |= ISIG;               // Ctrl-C is SIGINT (Ctrl-Break), Ctrl-Z SIGTSTP, Ctrl-\ SIGQUIT
    raw.c_lflag |= NOFLSH;             // those signals throw away neither waiting keys nor output
    raw.c_cc[VMIN] = 1;                // a read waits for one byte (it follows a poll anyway)
    raw.c_cc[VTIME] = 0;               // with no inter-byte timer: the escape timeout is ours
    // c_cflag stays as the shell set it: the line's size and speed are not ours to change.
    // At once rather than after draining: the terminal may not be reading.
    if (set_modes(raw) == 0)
        in_raw_mode = true;
    make_output_non_blocking();
}

void leave_raw_mode()
{
    if (in_raw_mode)
        set_modes(shell_mode);
    in_raw_mode = false;
    restore_output_flags();
}

// As much of the queue as the terminal takes now.
void send_pending_bytes()
{
    while (!queue_empty(queue) && !terminal_gone) {
        const std::string_view bytes = queue_unsent(queue);
        const ssize_t written = write(output_fd, bytes.data(), bytes.size());
        if (written > 0) {
            queue_taken(queue, static_cast<std::size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;  // the next wait watches for room
        } else {
            terminal_gone = true;  // EIO, EPIPE, ENXIO: nobody reads it any more
            queue_drop(queue);
        }
    }
}

void send_writer_output()
{
    queue_add(queue, writer.output);
    writer.output.clear();
    send_pending_bytes();
}

void read_terminal_size()
{
    winsize size{};
    if (ioctl(standard_output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        terminal_columns = size.ws_col;
        terminal_rows = size.ws_row;
    } else {  // a terminal that does not say is taken to fit
        terminal_columns = screen_columns;
        terminal_rows = screen_rows;
    }
}

bool terminal_too_small()
{
    return terminal_columns < screen_columns || terminal_rows < screen_rows;
}

bool linux_console_answers()
{
#ifdef KDGKBTYPE
    char keyboard_type = 0;
    return ioctl(standard_output_fd, KDGKBTYPE, &keyboard_type) == 0;
#else
    return false;
#endif
}

TerminalEnvironment environment_of_terminal()
{
    const char* term = std::getenv("TERM");
    const char* colorterm = std::getenv("COLORTERM");
    TerminalEnvironment environment{};
    environment.term = term != nullptr ? term : "";
    environment.colorterm = colorterm != nullptr ? colorterm : "";
    environment.under_screen = std::getenv("STY") != nullptr;
    environment.linux_console_confirmed = linux_console_answers();
    return environment;
}

// The screen as it is now into the writer's output, or the size notice.
void render_now()
{
    if (!terminal_too_small()) {
        notice_shown = false;
        writer_draw(writer, shown_frame.cells, shown_frame.palette, shown_frame.cursor);
    } else if (!notice_shown) {
        writer_draw_size_notice(writer, terminal_columns, terminal_rows);
        notice_shown = true;
    }
    if (bell_waiting)
        writer_bell(writer);  // after what was written before it
    bell_waiting = false;
}

// The newest screen goes out now, unless bytes are still pending: then it
// waits for them to go.
void show_newest()
{
    if (handing_back || !queue_takes_frame(queue) || terminal_gone)
        return;
    render_now();
    send_writer_output();
}

void send_pending()
{
    send_pending_bytes();
    if (queue_frame_due(queue))
        show_newest();
}

void draw_everything_again()
{
    writer_forget_screen(writer);
    notice_shown = false;
    show_newest();
}

// Sends what is pending until it has gone or the deadline has passed.
bool drain_until(Clock::time_point deadline);

// The last screen and the terminal's own state after it, on any link: what
// the terminal does not take in time is thrown away, any sequence it cuts
// short cancelled, and the reset sent again.
void hand_back_terminal(std::string_view message_line)
{
    if (terminal_gone)
        return;
    handing_back = true;
    if (!terminal_too_small())
        writer_draw_to_leave(writer, shown_frame.cells, shown_frame.palette, shown_frame.cursor);
    writer_leave(writer);
    auto add_message = [message_line] {
        if (!message_line.empty()) {
            writer.output += message_line;
            writer.output += "\r\n";
        }
    };
    add_message();
    queue_add(queue, writer.output);
    writer.output.clear();
    queue.frame_waiting = false;
    if (drain_until(Clock::now() + hand_back_grace) || terminal_gone) {
        handing_back = false;
        return;
    }
    tcflush(output_fd, TCOFLUSH);
    queue_drop(queue);
    writer_cancel_and_leave(writer);
    add_message();
    queue_add(queue, writer.output);
    writer.output.clear();
    drain_until(Clock::now() + reset_grace);
    queue_drop(queue);
    handing_back = false;
}

void resume()
{
    continued = 0;
    enter_raw_mode();
    read_terminal_size();
    draw_everything_again();
    timeline_stop(timeline);  // the time stopped is not caught up
}

void suspend()
{
    hand_back_terminal({});
    leave_raw_mode();
    handle(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stops here until SIGCONT
    handle(SIGTSTP, on_stop);
    resume();
}

void drain_wake_pipe()
{
    char bytes[64] = {};
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

void act_on_signals()
{
    drain_wake_pipe();
    if (ending)
        return;  // already on the way out
    if (end_signal != 0)
        console_end(128 + end_signal);
    if (handing_back)
        return;  // the rest waits for the terminal to be the program's again
    if (stop_requested != 0) {
        stop_requested = 0;
        suspend();
    }
    if (continued != 0)  // continued after a stop that was not ours: the screen may be lost
        resume();
    if (resized != 0) {
        resized = 0;
        const int columns = terminal_columns;
        const int rows = terminal_rows;
        read_terminal_size();
        if (columns != terminal_columns || rows != terminal_rows)
            draw_everything_again();
    }
}

void end_if_terminal_gone()
{
    if (terminal_gone && !ending)
        console_end(terminal_gone_exit_code);
}

timespec time_left(Clock::time_point deadline)
{
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    const auto left_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{};
    timeout.tv_sec = static_cast<std::time_t>(left_ns / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(left_ns % 1'000'000'000);
    return timeout;
}

// One round of every wait: sleeps until a signal wakes it, the terminal has
// input (when watched) or room for pending output, or the deadline passes.
// Then acts on all of it in the same round, whatever woke it: the signals,
// the output, a terminal that has gone. True when the terminal has input.
bool wait_round(std::optional<Clock::time_point> deadline, bool watch_input)
{
    constexpr short gone = POLLHUP | POLLERR | POLLNVAL;
    pollfd fds[3] = {
        {wake_pipe[0], POLLIN, 0},
        {input_fd, static_cast<short>(watch_input ? POLLIN : 0), 0},  // a hang-up shows either way
        {output_fd, static_cast<short>(queue_empty(queue) ? 0 : POLLOUT), 0},
    };
    const timespec timeout = deadline ? time_left(*deadline) : timespec{};
    int ready = ppoll(fds, 3, deadline ? &timeout : nullptr, nullptr);
    if (ready < 0 && errno == EINTR)  // a signal came: what else is ready counts in this round too
        ready = poll(fds, 3, 0);
    if (ready <= 0)
        for (pollfd& fd : fds)
            fd.revents = 0;
    act_on_signals();
    if (((fds[1].revents | fds[2].revents) & gone) != 0)
        terminal_gone = true;
    if ((fds[2].revents & POLLOUT) != 0)
        send_pending();
    end_if_terminal_gone();
    return watch_input && (fds[1].revents & POLLIN) != 0;
}

bool drain_until(Clock::time_point deadline)
{
    send_pending_bytes();
    while (!queue_empty(queue) && !terminal_gone && Clock::now() < deadline)
        wait_round(deadline, false);
    return queue_empty(queue);
}

// --- keys ---

bool input_waiting()
{
    pollfd input{input_fd, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// The decoder's keys into the console's queue, in order. Bytes it swallowed
// are forgotten once it is idle again; the bytes of a key are kept with it.
void push_keys(const DecodedKey& key)
{
    if (key.count == 0) {
        if (!decoder_busy(decoder))
            bytes_of_next_key.clear();
        return;
    }
    for (std::uint8_t i = 0; i < key.count; ++i)
        console_push_key(key.codes[i]);
    pushed_bytes += bytes_of_next_key;
    pushed_keys.push_back({bytes_of_next_key.size(), key.count});
    bytes_of_next_key.clear();
}

void feed_keys(std::string_view bytes)
{
    for (const char byte : bytes) {
        bytes_of_next_key.push_back(byte);
        push_keys(decoder_feed(decoder, static_cast<std::uint8_t>(byte)));
    }
}

// What one read gives, the answers to the device's questions taken out of
// it while they are awaited, into the decoder. End of file or an error: the
// terminal went away. The number of bytes read.
std::size_t read_input()
{
    static char buffer[256];
    const ssize_t count = read(input_fd, buffer, sizeof buffer);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
        terminal_gone = true;
        end_if_terminal_gone();
        return 0;
    }
    if (count < 0)
        return 0;
    last_byte_at = Clock::now();
    const std::string_view got(buffer, static_cast<std::size_t>(count));
    if (!scanning_answers) {
        feed_keys(got);
        return got.size();
    }
    answer_keys.clear();
    scan_answers(answers, got, answer_keys);
    scanning_answers = answers.attribute_answers < attribute_answers_asked;
    if (!scanning_answers)  // the last answer asked for has come: what follows it is keys
        release_held(answers, answer_keys);
    feed_keys(answer_keys);
    return got.size();
}

// Only asked while the console's queue is empty: every key pushed before
// has been read.
void forget_keys_read()
{
    pushed_bytes.clear();
    pushed_keys.clear();
}

// A key cut short longer than the escape timeout ago is taken as it
// stands: a lone Esc is Esc. So are bytes held as the start of a late
// answer that nothing followed.
void end_key_cut_short()
{
    if (Clock::now() < last_byte_at + escape_timeout)
        return;
    if (holds_bytes(answers)) {
        answer_keys.clear();
        release_held(answers, answer_keys);
        feed_keys(answer_keys);
    }
    if (decoder_busy(decoder))
        push_keys(decoder_timeout(decoder));
}

bool queue_has_room()
{
    return pushed_keys.size() < max_keys_queued;
}

// Whatever the terminal has sent by now goes through the decoder, without
// waiting. Bytes are taken as they come (during delays too), so what one
// read brings came together.
void take_waiting_input()
{
    end_key_cut_short();
    for (std::size_t taken = 0; taken < max_input_at_once && queue_has_room() && !terminal_gone && input_waiting();) {
        const std::size_t bytes = read_input();
        if (bytes == 0)
            break;
        taken += bytes;
    }
    end_key_cut_short();
}

// The keys the program left unread go back into the terminal's input as if
// typed again, for whatever reads it next (the shell), and with them the
// bytes of a key not yet complete. Some systems refuse TIOCSTI; there they
// are gone.
void put_back_unread_keys()
{
    std::size_t codes_left = console_waiting_keys().size();
    std::size_t from = pushed_bytes.size();
    for (std::size_t index = pushed_keys.size(); index > 0; --index) {
        const PushedKey& key = pushed_keys[index - 1];
        if (key.code_count > codes_left)
            break;
        codes_left -= key.code_count;
        from -= key.byte_count;
    }
    const std::string bytes = pushed_bytes.substr(from) + bytes_of_next_key;
#ifdef TIOCSTI
    for (const char byte : bytes)
        if (ioctl(input_fd, TIOCSTI, &byte) != 0)
            break;
#endif
}

// --- palette mode ---

// Sends a round of questions, the last of them the device attributes, and
// waits for the answers until that last one has come or the time is up.
// Keys typed meanwhile are kept in order; answers that come later are still
// picked out.
void ask_terminal(std::string_view questions)
{
    queue_add(queue, questions);
    send_pending_bytes();
    ++attribute_answers_asked;
    scanning_answers = true;
    const Clock::time_point deadline = Clock::now() + answer_timeout;
    while (scanning_answers && Clock::now() < deadline) {
        if (wait_round(deadline, true))
            read_input();
    }
}

// Asks the terminal for its palette; where it answers, sets entry 1 a step
// away from what it said and asks again. A terminal that then answers with
// the new colour takes palette changes (some answer and ignore them), unless
// it is one known to report a change it does not draw.
// Returns whether palette mode is on.
bool detect_palette_mode(WriterOptions& options)
{
    ask_terminal(palette_queries());
    constexpr int probed_entry = 1;
    const PaletteEntryAnswer original = answers.entries[probed_entry];
    if (!original.given || !draws_palette_changes(answers.version_text()))
        return false;
    const Rgb8 probe = probe_colour_near(original.colour);
    answers.entries[probed_entry].given = false;
    ask_terminal(palette_probe(probed_entry, probe));
    const bool takes_changes = answers.entries[probed_entry].given && answers.entries[probed_entry].colour == probe;
    answers.entries[probed_entry] = original;
    options.palette_restore = palette_restore(answers.entries);
    if (!takes_changes)  // it may have taken it after all, too late to say so
        queue_add(queue, options.palette_restore);
    return takes_changes;
}

}  // namespace

void device_start(int argc, char** argv, const ConsoleFrame& frame)
{
    // vaqapp's own command line, answered before anything touches the terminal.
    const CommandLineAnswer command_line = answer_command_line(argc, argv);
    if (!command_line.run) {
        std::fputs(command_line.standard_error.c_str(), stderr);
        if (std::fputs(command_line.standard_output.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
            refuse_to_start(std::string("vaqapp: write error: ") + std::strerror(errno));
        std::exit(command_line.exit_code);
    }
    if (!isatty(input_fd) || !isatty(standard_output_fd) || tcgetattr(input_fd, &shell_mode) != 0)
        refuse_to_start("vaqapp needs a terminal: its standard input and output must be one.");
    if (!open_wake_pipe())
        refuse_to_start("vaqapp cannot start: no pipe for its signals.");
    open_output();
    queue_reserve(queue, queue_bytes);
    answer_keys.reserve(512);
    install_signal_handlers();
    escape_timeout = std::chrono::milliseconds(escape_timeout_ms(std::getenv("ESCDELAY")));
    const TerminalEnvironment environment = environment_of_terminal();
    WriterOptions options{};
    options.direct_mode = direct_colour_mode(environment);
    options.linux_dialect = speaks_linux_console(environment);
    writer_start(writer, choose_colour_mode(environment), options);
    enter_raw_mode();
    read_terminal_size();
    shown_frame = frame;
    if (asks_for_palette(environment) && detect_palette_mode(options))
        writer_start(writer, ColourMode::terminal_palette, options);
    prepare_fault_reset(writer.mode);
    draw_everything_again();  // clears the terminal once, then the whole screen
}

void device_present(const ConsoleFrame& frame)
{
    shown_frame = frame;
    act_on_signals();
    send_pending_bytes();
    show_newest();
}

bool device_key_available()
{
    forget_keys_read();
    wait_round(Clock::now(), false);  // signals, output, a terminal gone
    take_waiting_input();
    return !pushed_keys.empty();
}

void device_fetch_key()
{
    timeline_stop(timeline);  // waiting for a person: the next delay starts afresh
    forget_keys_read();
    for (;;) {
        act_on_signals();
        end_if_terminal_gone();
        if (console_break_noted())
            return;
        take_waiting_input();
        if (!pushed_keys.empty())
            return;
        std::optional<Clock::time_point> deadline;
        if (decoder_busy(decoder) || holds_bytes(answers))
            deadline = last_byte_at + escape_timeout;
        wait_round(deadline, true);
    }
}

void device_delay(int delay_ms)
{
    const Clock::time_point deadline = timeline_deadline(timeline, Clock::now(), delay_ms);
    act_on_signals();
    while (Clock::now() < deadline)
        if (wait_round(deadline, queue_has_room()))
            take_waiting_input();  // into the keyboard queue as typed, like the PC's
}

void device_bell(const ConsoleFrame& frame)
{
    shown_frame = frame;
    bell_waiting = true;  // rings after what was written before it
    show_newest();
}

void device_discard_input()
{
    tcflush(input_fd, TCIFLUSH);
    decoder = KeyDecoder{};
    bytes_of_next_key.clear();
    forget_keys_read();
    answers.held_size = 0;
}

void device_finish(const ConsoleFrame& frame, int exit_code, std::string_view message_line)
{
    if (!ending) {
        ending = true;
        shown_frame = frame;
        put_back_unread_keys();  // while raw mode still takes them as they came
        hand_back_terminal(message_line);
        leave_raw_mode();
    }
    std::exit(exit_code);
}
