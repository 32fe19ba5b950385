#include "terminal/tty/terminal_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#ifdef __linux__
#include <linux/kd.h>
#include <linux/tiocl.h>
#endif

#include "console/console_device.h"

namespace {

constexpr int input_fd = STDIN_FILENO;
constexpr int standard_output_fd = STDOUT_FILENO;
constexpr int not_a_terminal_exit_code = 1;
// The terminal found gone without a SIGHUP having said so: the same end as
// a hang-up.
constexpr int terminal_gone_exit_code = 128 + SIGHUP;

termios shell_mode{};  // as the shell left the terminal; put back at every end
bool in_raw_mode = false;
int output_fd = standard_output_fd;
bool shares_standard_output = false;
int shell_output_flags = 0;
bool terminal_gone = false;
bool ending = false;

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

// Milliseconds on the monotonic clock, read as a signal handler may.
long monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// All of the bytes to a description that does not block, waiting for room
// at most `within_ms`; async-signal-safe. True when all of them went.
bool write_all_within(int fd, const char* bytes, std::size_t size, long within_ms)
{
    const long deadline = monotonic_ms() + within_ms;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = write(fd, bytes + written, size - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        const long left = deadline - monotonic_ms();
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || left <= 0)
            return false;
        pollfd room{fd, POLLOUT, 0};
        poll(&room, 1, static_cast<int>(left));
    }
    return true;
}

bool linux_console_answers(int fd)
{
#ifdef KDGKBTYPE
    char keyboard_type = 0;
    return ioctl(fd, KDGKBTYPE, &keyboard_type) == 0;
#else
    (void)fd;
    return false;
#endif
}

}  // namespace

bool tty_open()
{
    return isatty(input_fd) && isatty(standard_output_fd) && tcgetattr(input_fd, &shell_mode) == 0;
}

bool tty_given_a_socket()
{
    struct stat input {};
    struct stat output {};
    return (fstat(input_fd, &input) == 0 && S_ISSOCK(input.st_mode)) ||
           (fstat(standard_output_fd, &output) == 0 && S_ISSOCK(output.st_mode));
}

// The terminal's own description for output, so that not blocking is a
// property of the program's writes alone and not of the shell's.
void tty_open_output()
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

void refuse_to_start(std::string_view line)
{
    const std::string text = std::string(line) + '\n';
    if (write(STDERR_FILENO, text.data(), text.size()) < 0) {
    }
    std::exit(not_a_terminal_exit_code);
}

void tty_enter_raw_mode()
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

void tty_leave_raw_mode()
{
    if (in_raw_mode)
        set_modes(shell_mode);
    in_raw_mode = false;
    restore_output_flags();
}

int tty_input_fd()
{
    return input_fd;
}

int tty_output_fd()
{
    return output_fd;
}

bool tty_input_waiting()
{
    pollfd input{input_fd, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

std::size_t tty_read(char* buffer, std::size_t size)
{
    const ssize_t count = read(input_fd, buffer, size);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
        terminal_gone = true;
        return 0;
    }
    return count < 0 ? 0 : static_cast<std::size_t>(count);
}

std::size_t tty_write(std::string_view bytes)
{
    const ssize_t written = write(output_fd, bytes.data(), bytes.size());
    if (written > 0)
        return static_cast<std::size_t>(written);
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;  // the next wait watches for room
    terminal_gone = true;
    return 0;
}

void tty_flush_input()
{
    tcflush(input_fd, TCIFLUSH);
}

void tty_flush_output()
{
    tcflush(output_fd, TCOFLUSH);
}

std::size_t tty_output_queued()
{
    int queued = 0;
    if (ioctl(output_fd, TIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<std::size_t>(queued);
}

void tty_put_back(std::string_view bytes)
{
#ifdef TIOCSTI
    for (const char byte : bytes)
        if (ioctl(input_fd, TIOCSTI, &byte) != 0)
            break;
#else
    (void)bytes;
#endif
}

TerminalSize tty_size()
{
    winsize size{};
    if (ioctl(standard_output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        return {size.ws_col, size.ws_row};
    return {screen_columns, screen_rows};
}

TerminalEnvironment environment_of_terminal()
{
    const char* term = std::getenv("TERM");
    const char* colorterm = std::getenv("COLORTERM");
    TerminalEnvironment environment{};
    environment.term = term != nullptr ? term : "";
    environment.colorterm = colorterm != nullptr ? colorterm : "";
    environment.under_screen = std::getenv("STY") != nullptr;
    environment.under_tmux = std::getenv("TMUX") != nullptr;
    environment.linux_console_confirmed = linux_console_answers(standard_output_fd);
    return environment;
}

// Asked of the input, whose keyboard it is, and only where the console's
// keyboard ioctl answers there: TIOCLINUX is the console's own request,
// which no other terminal is sent.
std::optional<std::uint8_t> tty_console_shift_state()
{
#if defined(TIOCLINUX) && defined(TIOCL_GETSHIFTSTATE)
    static const bool input_is_console = linux_console_answers(input_fd);
    char request = TIOCL_GETSHIFTSTATE;  // the answer comes back in the same byte
    if (!input_is_console || ioctl(input_fd, TIOCLINUX, &request) != 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(request);
#else
    return std::nullopt;
#endif
}

bool tty_gone()
{
    return terminal_gone;
}

void tty_note_gone()
{
    terminal_gone = true;
}

void tty_note_ending()
{
    ending = true;
}

bool tty_ending()
{
    return ending;
}

void end_if_terminal_gone()
{
    if (terminal_gone && !ending)
        console_end(terminal_gone_exit_code);
}

void tty_hand_back_in_handler(const char* bytes, std::size_t size)
{
    if (in_raw_mode)
        tcsetattr(input_fd, TCSANOW, &shell_mode);
    if (shares_standard_output)  // not blocking for the write, whatever the program was doing
        fcntl(standard_output_fd, F_SETFL, shell_output_flags | O_NONBLOCK);
    if (!write_all_within(output_fd, bytes, size, hand_back_grace_ms)) {
        tcflush(output_fd, TCOFLUSH);
        write_all_within(output_fd, bytes, size, reset_grace_ms);
    }
    restore_output_flags();
}
