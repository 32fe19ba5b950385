#include "tests/terminal_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/palette_requests.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the stand-in shell reports through its pipe: first the job's pid,
// then, when the job has ended, this.
struct JobReport {
    int wait_status = 0;
    long cpu_us = 0;
};

void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void append_utf8(std::string& out, std::uint32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

std::string property_name(int property)
{
    switch (property) {
    case VTERM_PROP_CURSORVISIBLE: return "cursorvisible";
    case VTERM_PROP_CURSORBLINK: return "cursorblink";
    case VTERM_PROP_ALTSCREEN: return "altscreen";
    case VTERM_PROP_TITLE: return "title";
    case VTERM_PROP_ICONNAME: return "iconname";
    case VTERM_PROP_REVERSE: return "reverse";
    case VTERM_PROP_CURSORSHAPE: return "cursorshape";
    case VTERM_PROP_MOUSE: return "mouse";
    default: return "property" + std::to_string(property);
    }
}

// --- emulator callbacks ---

TerminalSession& session_of(void* user)
{
    return *static_cast<TerminalSession*>(user);
}

int on_settermprop(VTermProp property, VTermValue* value, void* user)
{
    std::string text;
    switch (vterm_get_prop_type(property)) {
    case VTERM_VALUETYPE_BOOL: text = value->boolean ? "1" : "0"; break;
    case VTERM_VALUETYPE_INT: text = std::to_string(value->number); break;
    case VTERM_VALUETYPE_STRING: text = value->string ? value->string : ""; break;
    default: text = "?"; break;
    }
    session_of(user).note_property(property, text);
    return 1;
}

int on_bell(void* user)
{
    session_of(user).note_bell();
    return 1;
}

int on_scrollback_push(int, const VTermScreenCell*, void* user)
{
    session_of(user).note_scroll();
    return 1;
}

void on_emulator_output(const char* bytes, size_t length, void* user)
{
    session_of(user).answer_terminal_query(std::string_view(bytes, length));
}

// OSC commands the emulator does not know itself: the palette's.
int on_unknown_osc(const char* command, size_t length, void* user)
{
    session_of(user).palette_command(std::string_view(command, length));
    return 1;
}

// CSI sequences it does not know: XTVERSION (CSI > q) among them.
int on_unknown_csi(const char* leader, const long[], int, const char* intermediates, char command, void* user)
{
    if (leader != nullptr && std::string_view(leader) == ">" && (intermediates == nullptr || *intermediates == 0) &&
        command == 'q')
        session_of(user).version_query();
    return 1;
}

const VTermParserCallbacks state_fallbacks = {
    nullptr, nullptr, nullptr, on_unknown_csi, on_unknown_osc, nullptr, nullptr,
};

int hex_value(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// #rrggbb or rgb:r/g/b with 1 to 4 hex digits a component; nullopt for
// anything else.
std::optional<Rgb> parse_colour(std::string_view name)
{
    std::vector<std::string_view> parts;
    if (name.size() == 7 && name[0] == '#') {
        parts = {name.substr(1, 2), name.substr(3, 2), name.substr(5, 2)};
    } else if (name.rfind("rgb:", 0) == 0) {
        std::string_view rest = name.substr(4);
        for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1))
            parts.push_back(rest.substr(0, slash));
        parts.push_back(rest);
    }
    if (parts.size() != 3)
        return std::nullopt;
    int values[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::string_view part = parts[static_cast<std::size_t>(i)];
        if (part.empty() || part.size() > 4)
            return std::nullopt;
        long value = 0;
        for (char digit : part) {
            if (hex_value(digit) < 0)
                return std::nullopt;
            value = value * 16 + hex_value(digit);
        }
        const long largest = (1L << (4 * part.size())) - 1;
        values[i] = static_cast<int>((value * 255 + largest / 2) / largest);
    }
    return Rgb{values[0], values[1], values[2]};
}

const VTermScreenCallbacks screen_callbacks = {
    nullptr,             // damage
    nullptr,             // moverect
    nullptr,             // movecursor
    on_settermprop,      // settermprop
    on_bell,             // bell
    nullptr,             // resize
    on_scrollback_push,  // sb_pushline
    nullptr,             // sb_popline
};

// --- the sequence log: a bare parser that writes down every sequence ---

std::string csi_arguments(const long args[], int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (!CSI_ARG_IS_MISSING(args[i]))
            text += std::to_string(CSI_ARG(args[i]));
        if (i + 1 < count)
            text += CSI_ARG_HAS_MORE(args[i]) ? ':' : ';';
    }
    return text;
}

int log_csi(const char* leader, const long args[], int count, const char* intermediates, char command, void* user)
{
    std::string text = "CSI ";
    text += leader ? leader : "";
    text += csi_arguments(args, count);
    text += intermediates ? intermediates : "";
    text += command;
    session_of(user).note_sequence(text);
    return 1;
}

int log_osc(const char* command, size_t length, void* user)
{
    session_of(user).note_sequence("OSC " + std::string(command, length));
    return 1;
}

int log_dcs(const char* command, size_t length, void* user)
{
    session_of(user).note_sequence("DCS " + std::string(command, length));
    return 1;
}

int log_escape(const char* bytes, size_t length, void* user)
{
    session_of(user).note_sequence("ESC " + std::string(bytes, length));
    return 1;
}

int log_control(unsigned char control, void* user)
{
    session_of(user).note_sequence("C0 " + std::to_string(control));
    return 1;
}

// Takes the text up to the next control byte; the parser hands over all
// that is left and goes on with what is not taken.
int log_text(const char* bytes, size_t length, void*)
{
    size_t taken = 0;
    while (taken < length && static_cast<unsigned char>(bytes[taken]) >= 0x20 && bytes[taken] != 0x7F)
        ++taken;
    return static_cast<int>(taken);
}

const VTermParserCallbacks sequence_log_callbacks = {
    log_text, log_control, log_escape, log_csi, log_osc, log_dcs, nullptr,
};

// --- the stand-in shell, in the forked child ---

struct LaunchPlan {
    std::string slave_name;
    std::string program;
    std::string working_directory;
    std::vector<std::string> environment;
    bool passes_hang_up_on = true;
};

volatile sig_atomic_t job_group = 0;

void pass_hang_up_on(int)
{
    // As a shell does: the job hears of the hang-up and is woken if stopped.
    if (job_group > 0) {
        kill(-job_group, SIGHUP);
        kill(-job_group, SIGCONT);
    }
}

void write_all(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

[[noreturn]] void exec_job(const LaunchPlan& plan, char* const argv[], char* const envp[], int go_fd)
{
    setpgid(0, 0);
    char go = 0;
    while (read(go_fd, &go, 1) < 0 && errno == EINTR) {
    }
    close(go_fd);
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGPIPE})
        signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(plan.working_directory.c_str()) != 0)
        _exit(126);
    execve(plan.program.c_str(), argv, envp);
    _exit(127);
}

[[noreturn]] void run_stand_in_shell(const LaunchPlan& plan, char* const argv[], char* const envp[], int report_fd)
{
    setsid();
    const int tty = open(plan.slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0)
        _exit(125);
    ioctl(tty, TIOCSCTTY, 0);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (tty > 2)
        close(tty);
    for (int signal_number : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
        signal(signal_number, SIG_IGN);

    int go[2] = {-1, -1};
    if (pipe2(go, O_CLOEXEC) != 0)
        _exit(125);
    const pid_t job = fork();
    if (job < 0)
        _exit(125);
    if (job == 0) {
        close(go[1]);
        exec_job(plan, argv, envp, go[0]);
    }
    close(go[0]);
    setpgid(job, job);
    tcsetpgrp(0, job);  // the job owns the terminal before it runs
    job_group = job;
    struct sigaction hang_up = {};
    hang_up.sa_handler = plan.passes_hang_up_on ? pass_hang_up_on : SIG_IGN;
    sigaction(SIGHUP, &hang_up, nullptr);
    write_all(report_fd, &job, sizeof job);
    write_all(go[1], "g", 1);
    close(go[1]);

    int status = 0;
    rusage usage = {};
    for (;;) {
        const pid_t waited = wait4(job, &status, WUNTRACED, &usage);
        if (waited < 0 && errno == EINTR)
            continue;
        if (waited < 0)
            _exit(125);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
    }
    JobReport report{};
    report.wait_status = status;
    report.cpu_us = usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1000000L +
                    usage.ru_stime.tv_usec;
    write_all(report_fd, &report, sizeof report);
    _exit(0);
}

std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

int remaining_ms(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string read_proc_stat(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    return line;
}

// The fields after the command name: state first.
std::vector<std::string> stat_fields(pid_t pid)
{
    const std::string line = read_proc_stat(pid);
    const std::size_t close = line.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    while (rest >> field)
        fields.push_back(field);
    return fields;
}

}  // namespace

std::string describe(const Rgb& colour)
{
    return "(" + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," + std::to_string(colour.blue) +
           ")";
}

std::string describe(const ExitStatus& status)
{
    if (status.exited)
        return "exit " + std::to_string(status.code);
    return "killed by signal " + std::to_string(status.code);
}

std::vector<std::string> truecolour_xterm_environment()
{
    std::vector<std::string> environment = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"};
    for (const char* name : {"PATH", "HOME"}) {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

TerminalSession::TerminalSession(TerminalOptions options) : options_(std::move(options))
{
    terminal_ = vterm_new(options_.rows, options_.columns);
    vterm_set_utf8(terminal_, 1);
    vterm_output_set_callback(terminal_, on_emulator_output, this);
    screen_ = vterm_obtain_screen(terminal_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    vterm_screen_reset(screen_, 1);
    state_ = vterm_obtain_state(terminal_);
    vterm_state_set_unrecognised_fallbacks(state_, &state_fallbacks, this);
    for (int entry = 0; entry < 16; ++entry) {
        VTermColor colour = {};
        vterm_state_get_palette_color(state_, entry, &colour);
        default_palette_.push_back({colour.rgb.red, colour.rgb.green, colour.rgb.blue});
    }
    reported_palette_ = default_palette_;

    sequence_log_ = vterm_new(options_.rows, options_.columns);
    vterm_set_utf8(sequence_log_, 1);
    vterm_parser_set_callbacks(sequence_log_, &sequence_log_callbacks, this);
}

TerminalSession::~TerminalSession()
{
    if (job_pid_ > 0 && !exit_status_) {
        kill(job_pid_, SIGKILL);
        kill(job_pid_, SIGCONT);
    }
    if (leader_pid_ > 0) {
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (waitpid(leader_pid_, &status, WNOHANG) == 0 && Clock::now() < deadline)
            usleep(10000);
        kill(leader_pid_, SIGKILL);
        waitpid(leader_pid_, &status, WNOHANG);
    }
    for (int fd : {master_fd_, slave_fd_, report_fd_}) {
        if (fd >= 0)
            close(fd);
    }
    vterm_free(sequence_log_);
    vterm_free(terminal_);
}

void TerminalSession::start(const std::string& program, const std::vector<std::string>& arguments)
{
    master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0)
        fail("posix_openpt");
    LaunchPlan plan{};
    plan.slave_name = ptsname(master_fd_);
    plan.program = program;
    plan.working_directory = options_.working_directory;
    plan.environment = options_.environment;
    plan.passes_hang_up_on = options_.passes_hang_up_on;
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(options_.columns);
    size.ws_row = static_cast<unsigned short>(options_.rows);
    if (ioctl(master_fd_, TIOCSWINSZ, &size) != 0)
        fail("TIOCSWINSZ");
    slave_fd_ = open(plan.slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_fd_ < 0)
        fail("open slave");
    if (tcgetattr(slave_fd_, &modes_at_start_) != 0)
        fail("tcgetattr");

    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0)
        fail("pipe2");
    std::vector<std::string> command = {program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = c_strings(command);
    std::vector<char*> envp = c_strings(plan.environment);
    leader_pid_ = fork();
    if (leader_pid_ < 0)
        fail("fork");
    if (leader_pid_ == 0) {
        // Only the job's side of the terminal: a master kept open here would
        // outlive the window closing.
        close(report[0]);
        close(master_fd_);
        close(slave_fd_);
        run_stand_in_shell(plan, argv.data(), envp.data(), report[1]);
    }
    close(report[1]);
    report_fd_ = report[0];
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);

    pollfd wait_report = {report_fd_, POLLIN, 0};
    if (poll(&wait_report, 1, 5000) != 1 || read(report_fd_, &job_pid_, sizeof job_pid_) != sizeof job_pid_)
        fail("the job did not start");
    fcntl(report_fd_, F_SETFL, fcntl(report_fd_, F_GETFL) | O_NONBLOCK);
}

void TerminalSession::feed(std::string_view bytes)
{
    for (char byte : bytes)
        ++byte_counts_[static_cast<unsigned char>(byte)];
    vterm_input_write(terminal_, bytes.data(), bytes.size());
    vterm_input_write(sequence_log_, bytes.data(), bytes.size());
}

void TerminalSession::feed_emulator(std::string_view bytes)
{
    vterm_input_write(terminal_, bytes.data(), bytes.size());
}

void TerminalSession::read_report()
{
    char buffer[64];
    for (;;) {
        const ssize_t got = read(report_fd_, buffer, sizeof buffer);
        if (got == 0) {  // the stand-in shell has gone
            close(report_fd_);
            report_fd_ = -1;
        }
        if (got <= 0)
            break;
        report_bytes_.append(buffer, static_cast<size_t>(got));
    }
    if (exit_status_ || report_bytes_.size() < sizeof(JobReport))
        return;
    JobReport report{};
    std::memcpy(&report, report_bytes_.data(), sizeof report);
    ExitStatus status{};
    status.exited = WIFEXITED(report.wait_status);
    status.code = status.exited ? WEXITSTATUS(report.wait_status) : WTERMSIG(report.wait_status);
    status.cpu_us = report.cpu_us;
    exit_status_ = status;
}

void TerminalSession::set_read_rate(double bytes_per_second)
{
    read_rate_ = bytes_per_second;
    read_credit_ = 0;
    credit_filled_ = Clock::now();
}

void TerminalSession::pump(int timeout_ms)
{
    // Waits up to timeout_ms for the first bytes, then takes whatever else
    // is there without waiting; a program that never stops writing is cut
    // off a little after the deadline. At a read rate, the link is a bucket
    // of bytes filled at that rate and holding a tenth of a second's worth.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms + 200);
    const auto wait_until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int wait_ms = timeout_ms;
    for (;;) {
        char buffer[8192];
        std::size_t most = sizeof buffer;
        if (read_rate_ > 0) {
            const auto now = Clock::now();
            read_credit_ = std::min(read_rate_ / 10, read_credit_ + std::chrono::duration<double>(now - credit_filled_).count() * read_rate_);
            credit_filled_ = now;
            if (read_credit_ < 1) {
                if (now >= wait_until)
                    return;
                usleep(2000);
                continue;
            }
            most = std::min(most, static_cast<std::size_t>(read_credit_));
        }
        pollfd fds[2] = {{master_fd_, POLLIN, 0}, {report_fd_, POLLIN, 0}};
        const int ready = poll(fds, 2, wait_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        bool read_any = false;
        if (master_fd_ >= 0 && (fds[0].revents & POLLIN)) {
            const ssize_t got = read(master_fd_, buffer, most);
            if (got > 0) {
                read_credit_ -= static_cast<double>(got);
                feed(std::string_view(buffer, static_cast<size_t>(got)));
                read_any = true;
            }
        }
        if (report_fd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP)))
            read_report();
        if (!read_any || Clock::now() > deadline)
            return;
        wait_ms = 0;
    }
}

bool TerminalSession::wait_for(const std::function<bool()>& condition, int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    pump(0);
    while (!condition()) {
        if (remaining_ms(deadline) == 0)
            return false;
        if (exit_status_) {
            pump(0);
            return condition();
        }
        pump(std::min(remaining_ms(deadline), 50));
    }
    return true;
}

std::optional<ExitStatus> TerminalSession::wait_exit(int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exit_status_ && remaining_ms(deadline) > 0)
        pump(std::min(remaining_ms(deadline), 50));
    if (!exit_status_)
        return std::nullopt;
    // The slave side stays open here, so all the job wrote is still there.
    if (master_fd_ >= 0)
        pump(0);
    int status = 0;
    waitpid(leader_pid_, &status, 0);
    leader_pid_ = -1;
    return exit_status_;
}

std::optional<ExitStatus> TerminalSession::wait_exit_unread(int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exit_status_ && report_fd_ >= 0 && remaining_ms(deadline) > 0) {
        pollfd report = {report_fd_, POLLIN, 0};
        if (poll(&report, 1, std::min(remaining_ms(deadline), 50)) > 0)
            read_report();
    }
    return exit_status_;
}

void TerminalSession::send(std::string_view bytes)
{
    // A full input queue waits for the program to read it; once the program
    // has ended, or has stopped reading for good, the rest cannot go.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (!bytes.empty()) {
        const ssize_t written = write(master_fd_, bytes.data(), bytes.size());
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
            pump(10);
            if (ended() || Clock::now() > deadline)
                throw std::runtime_error("the program no longer reads its terminal; " +
                                         std::to_string(bytes.size()) + " bytes were not sent");
            continue;
        }
        if (written <= 0)
            fail("write to the terminal");
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

void TerminalSession::signal_job(int signal_number)
{
    kill(job_pid_, signal_number);
}

void TerminalSession::signal_job_group(int signal_number)
{
    kill(-job_pid_, signal_number);
}

void TerminalSession::resize(int columns, int rows)
{
    options_.columns = columns;
    options_.rows = rows;
    vterm_set_size(terminal_, rows, columns);
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (ioctl(master_fd_, TIOCSWINSZ, &size) != 0)
        fail("TIOCSWINSZ");
}

void TerminalSession::close_master()
{
    close(master_fd_);
    master_fd_ = -1;
}

void TerminalSession::answer_terminal_query(std::string_view bytes)
{
    if (master_fd_ >= 0 && !bytes.empty() && options_.answers != TerminalAnswers::nothing)
        send(bytes);
}

Rgb TerminalSession::palette_entry(int entry) const
{
    VTermColor colour = {};
    vterm_state_get_palette_color(state_, entry & 15, &colour);
    return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

void TerminalSession::version_query()
{
    if (options_.answers == TerminalAnswers::palette_reported_not_drawn && master_fd_ >= 0)
        send("\x1bP>|Konsole 22.12.3\x1b\\");
}

void TerminalSession::palette_command(std::string_view command)
{
    const bool answers = options_.answers == TerminalAnswers::palette_ignored ||
                         options_.answers == TerminalAnswers::palette_reported_not_drawn ||
                         options_.answers == TerminalAnswers::palette;
    const bool takes_changes = options_.answers == TerminalAnswers::palette;
    const bool reports_changes = options_.answers == TerminalAnswers::palette_reported_not_drawn;
    if (command == "104") {
        ++palette_resets_;
        reported_palette_ = default_palette_;
        for (int entry = 0; entry < 16 && takes_changes; ++entry) {
            const Rgb& colour = default_palette_[static_cast<std::size_t>(entry)];
            VTermColor value = {};
            vterm_color_rgb(&value, static_cast<uint8_t>(colour.red), static_cast<uint8_t>(colour.green),
                            static_cast<uint8_t>(colour.blue));
            vterm_state_set_palette_color(state_, entry, &value);
        }
        return;
    }
    for_each_palette_request(command, [&](int entry, std::string_view name) {
        if (name == "?") {
            if (!answers)
                return;
            VTermColor drawn = {};
            vterm_state_get_palette_color(state_, entry, &drawn);
            const Rgb colour = reports_changes ? reported_palette_[static_cast<std::size_t>(entry)]
                                               : Rgb{drawn.rgb.red, drawn.rgb.green, drawn.rgb.blue};
            char answer[64] = {};
            std::snprintf(answer, sizeof answer, "\x1b]4;%d;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\", entry,
                          colour.red, colour.red, colour.green, colour.green, colour.blue, colour.blue);
            if (master_fd_ >= 0)
                send(answer);
        } else if (const std::optional<Rgb> colour = parse_colour(name)) {
            palette_changes_.push_back({entry, *colour});
            reported_palette_[static_cast<std::size_t>(entry)] = *colour;
            if (!takes_changes)
                return;
            VTermColor value = {};
            vterm_color_rgb(&value, static_cast<uint8_t>(colour->red), static_cast<uint8_t>(colour->green),
                            static_cast<uint8_t>(colour->blue));
            vterm_state_set_palette_color(state_, entry, &value);
        }
    });
}

void TerminalSession::note_property(int property, const std::string& value)
{
    if (property == VTERM_PROP_CURSORVISIBLE)
        cursor_visible_ = value == "1";
    property_changes_.push_back(property_name(property) + "=" + value);
}

CellView TerminalSession::cell(int column, int row) const
{
    VTermScreenCell screen_cell = {};
    CellView view{};
    const VTermPos position = {row - 1, column - 1};
    if (!vterm_screen_get_cell(screen_, position, &screen_cell))
        return view;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && screen_cell.chars[i] != 0; ++i)
        append_utf8(view.glyph, screen_cell.chars[i]);
    view.default_foreground = VTERM_COLOR_IS_DEFAULT_FG(&screen_cell.fg);
    if (VTERM_COLOR_IS_INDEXED(&screen_cell.fg))
        view.foreground_index = screen_cell.fg.indexed.idx;
    view.default_background = VTERM_COLOR_IS_DEFAULT_BG(&screen_cell.bg);
    vterm_screen_convert_color_to_rgb(screen_, &screen_cell.fg);
    vterm_screen_convert_color_to_rgb(screen_, &screen_cell.bg);
    view.foreground = {screen_cell.fg.rgb.red, screen_cell.fg.rgb.green, screen_cell.fg.rgb.blue};
    view.background = {screen_cell.bg.rgb.red, screen_cell.bg.rgb.green, screen_cell.bg.rgb.blue};
    return view;
}

std::string TerminalSession::text_at(int column, int row, int length) const
{
    std::string text;
    for (int c = column; c < column + length && c <= options_.columns; ++c) {
        const std::string glyph = cell(c, row).glyph;
        text += glyph.empty() ? " " : glyph;
    }
    return text;
}

std::string TerminalSession::row_text(int row) const
{
    return text_at(1, row, options_.columns);
}

std::string TerminalSession::screen_text() const
{
    std::string text;
    for (int row = 1; row <= options_.rows; ++row) {
        char label[16] = {};
        std::snprintf(label, sizeof label, "%2d|", row);
        text += label + row_text(row) + "|\n";
    }
    const auto [column, row] = cursor();
    text += "cursor (" + std::to_string(column) + "," + std::to_string(row) + ") " +
            (cursor_visible_ ? "shown" : "hidden") + "\n";
    text += exit_status_ ? "vaqapp ended: " + describe(*exit_status_) + "\n" : "";
    return text;
}

std::pair<int, int> TerminalSession::cursor() const
{
    VTermPos position = {};
    vterm_state_get_cursorpos(state_, &position);
    return {position.col + 1, position.row + 1};
}

bool TerminalSession::pen_colours_default() const
{
    VTermValue foreground = {};
    VTermValue background = {};
    vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &foreground);
    vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &background);
    return VTERM_COLOR_IS_DEFAULT_FG(&foreground.color) && VTERM_COLOR_IS_DEFAULT_BG(&background.color);
}

termios TerminalSession::slave_modes() const
{
    termios modes = {};
    if (tcgetattr(slave_fd_, &modes) != 0)
        fail("tcgetattr");
    return modes;
}

std::string TerminalSession::read_unread_input()
{
    std::string bytes;
    char buffer[256];
    for (;;) {
        const ssize_t got = read(slave_fd_, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

char TerminalSession::job_state() const
{
    const std::vector<std::string> fields = stat_fields(job_pid_);
    return fields.empty() ? 0 : fields[0][0];
}

long TerminalSession::job_cpu_us() const
{
    const std::vector<std::string> fields = stat_fields(job_pid_);
    // utime and stime are fields 14 and 15 of the line, 11 and 12 here.
    if (fields.size() < 13)
        return -1;
    const long ticks = std::stol(fields[11]) + std::stol(fields[12]);
    return ticks * (1000000L / sysconf(_SC_CLK_TCK));
}

std::optional<TerminalSession::SystemCall> TerminalSession::job_system_call() const
{
    // "NUMBER ARG1 ARG2 ... SP PC" when blocked in a call, "running" or
    // "-1 SP PC" otherwise.
    std::ifstream file("/proc/" + std::to_string(job_pid_) + "/syscall");
    std::string number, first_argument;
    if (!(file >> number >> first_argument) || number == "running" || number == "-1")
        return std::nullopt;
    return SystemCall{std::stol(number), std::stol(first_argument, nullptr, 16)};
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

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vaqapp-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        fail("mkdtemp");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::optional<std::string> file_content(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

namespace {

bool read_into(int fd, std::string& out)
{
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0)
        out.append(buffer, static_cast<size_t>(got));
    return got > 0;
}

}  // namespace

PlainRun run_without_terminal(const std::string& program, const std::string& working_directory,
                              bool stdin_is_terminal, bool stdout_is_terminal, int timeout_ms,
                              const std::vector<std::string>& program_arguments)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        fail("posix_openpt");
    const std::string slave_name = ptsname(master);
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        fail("pipe2");
    std::vector<std::string> arguments = {program};
    arguments.insert(arguments.end(), program_arguments.begin(), program_arguments.end());
    std::vector<std::string> environment = truecolour_xterm_environment();
    std::vector<char*> argv = c_strings(arguments);
    std::vector<char*> envp = c_strings(environment);
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        setsid();
        const int tty = open(slave_name.c_str(), O_RDWR);
        const int null = open("/dev/null", O_RDONLY);
        dup2(stdin_is_terminal ? tty : null, 0);
        dup2(stdout_is_terminal ? tty : out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (chdir(working_directory.c_str()) != 0)
            _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    PlainRun run{};
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    bool reaped = false;
    while (!reaped && remaining_ms(deadline) > 0) {
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {master, POLLIN, 0}};
        poll(fds, 3, 20);
        if (fds[0].revents & POLLIN)
            read_into(out_pipe[0], run.standard_output);
        if (fds[1].revents & POLLIN)
            read_into(err_pipe[0], run.standard_error);
        if (fds[2].revents & POLLIN)
            read_into(master, run.standard_output);  // what reached the terminal counts as drawn
        reaped = waitpid(child, &status, WNOHANG) == child;
    }
    if (!reaped) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    // What is still on its way, the terminal's part too: the program may
    // have written it just before it ended.
    for (int fd : {out_pipe[0], err_pipe[0], master}) {
        fcntl(fd, F_SETFL, O_NONBLOCK);
        std::string& out = fd == err_pipe[0] ? run.standard_error : run.standard_output;
        while (read_into(fd, out)) {
        }
        close(fd);
    }
    run.status.exited = WIFEXITED(status);
    run.status.code = run.status.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return run;
}
