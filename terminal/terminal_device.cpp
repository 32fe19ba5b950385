// The terminal device: the emulated screen on the terminal vaqapp runs in,
// and that terminal's keys as PC key codes. Every termios, ioctl, signal and
// poll call of the program is in this file.
//
// Signal handlers only set flags and write a byte to a self-pipe; every wait
// (ppoll) watches that pipe, and the flags are acted on here, between waits:
// Ctrl-C (SIGINT) is the PC's Ctrl-Break, SIGTERM, SIGHUP and SIGQUIT end the
// program with 128 + the signal's number, Ctrl-Z stops it with the terminal
// handed back, SIGWINCH draws again for the new size.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef __linux__
#include <linux/kd.h>
#endif

#include "console/console_device.h"
#include "terminal/colour_mode.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int input_fd = STDIN_FILENO;
constexpr int output_fd = STDOUT_FILENO;
constexpr int not_a_terminal_exit_code = 1;
// Reading the terminal found it gone without a SIGHUP having said so: the
// same end as a hang-up.
constexpr int terminal_gone_exit_code = 128 + SIGHUP;
// Most bytes taken from the terminal in one look at it, so that a flood of
// input cannot keep the program from its screen; and most keys queued
// before the rest is left with the terminal, which then holds back the
// sender, so that a flood during a fade cannot fill the memory.
constexpr std::size_t max_input_at_once = 4096;
constexpr std::size_t max_keys_queued = 4096;
// Further behind than this, a delay starts from now instead of catching up.
constexpr auto far_behind = std::chrono::milliseconds(200);

volatile std::sig_atomic_t end_signal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t continued = 0;
int wake_pipe[2] = {-1, -1};

termios shell_mode{};  // as the shell left the terminal; put back at every end
bool in_raw_mode = false;
bool terminal_gone = false;  // writes failed: nothing more goes out
int terminal_columns = screen_columns;
int terminal_rows = screen_rows;
bool notice_shown = false;

TerminalWriter writer{};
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
// Where the last delay ended; each delay runs on from there, so the time
// spent drawing between delays is absorbed rather than added.
Clock::time_point timeline{};
bool timeline_running = false;

// --- signal handlers: flags and a wake-up byte, nothing else ---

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

void handle(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR and the flags are looked at
    sigaction(signal_number, &action, nullptr);
}

void install_signal_handlers()
{
    handle(SIGINT, on_interrupt);
    handle(SIGTERM, on_end_signal);
    handle(SIGHUP, on_end_signal);
    handle(SIGQUIT, on_end_signal);
    handle(SIGWINCH, on_resize);
    handle(SIGTSTP, on_stop);
    handle(SIGCONT, on_continue);
    handle(SIGPIPE, SIG_IGN);  // a vanished terminal shows as EPIPE/EIO on write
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
    if (tcsetattr(input_fd, TCSADRAIN, &raw) == 0)
        in_raw_mode = true;
}

void leave_raw_mode()
{
    if (in_raw_mode)
        tcsetattr(input_fd, TCSADRAIN, &shell_mode);
    in_raw_mode = false;
}

void write_all(std::string_view bytes)
{
    while (!bytes.empty() && !terminal_gone) {
        const ssize_t written = write(output_fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR && end_signal == 0) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd ready{output_fd, POLLOUT, 0};  // the shell left the terminal non-blocking
            poll(&ready, 1, -1);
        } else {
            // EIO, EPIPE, ENXIO: the terminal is gone. Interrupted by an
            // ending signal: it stopped taking output and nobody waits for it.
            terminal_gone = true;
        }
    }
}

void flush_output()
{
    write_all(writer.output);
    writer.output.clear();
}

void read_terminal_size()
{
    winsize size{};
    if (ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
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
    return ioctl(output_fd, KDGKBTYPE, &keyboard_type) == 0;
#else
    return false;
#endif
}

ColourMode colour_mode_of_terminal()
{
    const char* term = std::getenv("TERM");
    const char* colorterm = std::getenv("COLORTERM");
    TerminalEnvironment environment{};
    environment.term = term != nullptr ? term : "";
    environment.colorterm = colorterm != nullptr ? colorterm : "";
    environment.under_screen = std::getenv("STY") != nullptr;
    environment.linux_console_confirmed = linux_console_answers();
    return choose_colour_mode(environment);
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
}

void draw_everything_again()
{
    read_terminal_size();
    writer_forget_screen(writer);
    notice_shown = false;
    render_now();
    flush_output();
}

// The terminal back as the shell had it, the last screen left on it.
void hand_back_terminal()
{
    render_now();
    writer_leave(writer);
    flush_output();
    leave_raw_mode();
}

void resume()
{
    continued = 0;
    enter_raw_mode();
    draw_everything_again();
    timeline_running = false;  // the time stopped is not caught up
}

void suspend()
{
    hand_back_terminal();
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
    if (end_signal != 0)
        console_end(128 + end_signal);
    if (stop_requested != 0) {
        stop_requested = 0;
        suspend();
    }
    if (continued != 0)  // continued after a stop that was not ours
        resume();
    if (resized != 0) {
        resized = 0;
        draw_everything_again();
    }
}

// Sleeps until a signal wakes it, the terminal has input (when watched) or
// the deadline passes. True when the terminal has input.
bool wait_until(std::optional<Clock::time_point> deadline, bool watch_input)
{
    pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {input_fd, POLLIN, 0}};
    timespec timeout{};
    if (deadline) {
        const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
        const auto left_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout.tv_sec = static_cast<std::time_t>(left_ns / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(left_ns % 1'000'000'000);
    }
    const int ready = ppoll(fds, watch_input ? 2 : 1, deadline ? &timeout : nullptr, nullptr);
    return ready > 0 && watch_input && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// --- keys ---

bool input_waiting()
{
    pollfd input{input_fd, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// What one read gives, or nothing when interrupted. End of file or an
// error: the terminal went away.
std::string_view read_input()
{
    static char buffer[256];
    const ssize_t count = read(input_fd, buffer, sizeof buffer);
    if (count > 0)
        return std::string_view(buffer, static_cast<std::size_t>(count));
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return {};
    console_end(terminal_gone_exit_code);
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

// Only asked while the console's queue is empty: every key pushed before
// has been read.
void forget_keys_read()
{
    pushed_bytes.clear();
    pushed_keys.clear();
}

// A key cut short longer than the escape timeout ago is taken as it
// stands: a lone Esc is Esc.
void end_key_cut_short()
{
    if (decoder_busy(decoder) && Clock::now() >= last_byte_at + escape_timeout)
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
    for (std::size_t taken = 0; taken < max_input_at_once && queue_has_room() && input_waiting();) {
        const std::string_view bytes = read_input();
        if (bytes.empty())
            break;
        last_byte_at = Clock::now();
        for (const char byte : bytes) {
            bytes_of_next_key.push_back(byte);
            push_keys(decoder_feed(decoder, static_cast<std::uint8_t>(byte)));
        }
        taken += bytes.size();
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

}  // namespace

void device_start(int, char**, const ConsoleFrame& frame)
{
    if (!isatty(input_fd) || !isatty(output_fd) || tcgetattr(input_fd, &shell_mode) != 0)
        refuse_to_start("vaqapp needs a terminal: its standard input and output must be one.");
    if (!open_wake_pipe())
        refuse_to_start("vaqapp cannot start: no pipe for its signals.");
    install_signal_handlers();
    escape_timeout = std::chrono::milliseconds(escape_timeout_ms(std::getenv("ESCDELAY")));
    writer_start(writer, colour_mode_of_terminal());
    enter_raw_mode();
    shown_frame = frame;
    draw_everything_again();  // clears the terminal once, then the whole screen
}

void device_present(const ConsoleFrame& frame)
{
    shown_frame = frame;
    act_on_signals();
    render_now();
    flush_output();
}

bool device_key_available()
{
    forget_keys_read();
    take_waiting_input();
    return !pushed_keys.empty();
}

void device_fetch_key()
{
    timeline_running = false;  // waiting for a person: the next delay starts afresh
    forget_keys_read();
    for (;;) {
        act_on_signals();
        if (console_break_noted())
            return;
        take_waiting_input();
        if (!pushed_keys.empty())
            return;
        std::optional<Clock::time_point> deadline;
        if (decoder_busy(decoder))
            deadline = last_byte_at + escape_timeout;
        wait_until(deadline, true);
    }
}

void device_delay(int delay_ms)
{
    const Clock::time_point now = Clock::now();
    if (!timeline_running || now - timeline > far_behind)
        timeline = now;
    timeline_running = true;
    timeline += std::chrono::milliseconds(std::max(delay_ms, 0));
    for (;;) {
        act_on_signals();
        if (Clock::now() >= timeline)
            return;
        if (wait_until(timeline, queue_has_room()))
            take_waiting_input();  // into the keyboard queue as typed, like the PC's
    }
}

void device_bell(const ConsoleFrame& frame)
{
    shown_frame = frame;
    render_now();  // what was written before the bell shows before it rings
    writer_bell(writer);
}

void device_discard_input()
{
    tcflush(input_fd, TCIFLUSH);
    decoder = KeyDecoder{};
    bytes_of_next_key.clear();
    forget_keys_read();
}

void device_finish(const ConsoleFrame& frame, int exit_code, std::string_view message_line)
{
    shown_frame = frame;
    put_back_unread_keys();  // while raw mode still takes them as they came
    hand_back_terminal();
    if (!message_line.empty())
        write_all(std::string(message_line) + '\n');  // output processing is back: CR LF
    std::exit(exit_code);
}
