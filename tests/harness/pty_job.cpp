/*
 * Runs a program on a new pseudo-terminal through two forks: start() forks a session leader, which
 * forks the job, and the test process keeps the master side and a report pipe. The pipe carries
 * the job's pid first and, after the job's end, one JobReport, which read_report() turns into
 * exit_status_. A second pipe holds the job back until it owns the terminal. Nothing is collected
 * in the background: the end is noticed only inside read_output() or wait_unread(), so one of them
 * has to run before exit_status() can have a value.
 */
#include "tests/harness/pty_job.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// What the stand-in shell reports through its pipe: first the job's pid,
// then, when the job has ended, this.
struct JobReport {
    int wait_status = 0;
    long cpu_us = 0;
};

// Set only in the forked shell's copy of the process; sig_atomic_t because a signal handler reads
// it. The handler wants more than 0, as kill() with 0 would signal the caller's own group.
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

// --- in the forked children ---

[[noreturn]] void exec_job(const JobPlan& plan, char* const argv[], char* const envp[], int go_fd)
{
    setpgid(0, 0);
    char go = 0;
    // Blocks until the shell has made this job the foreground group and reported its pid. Without
    // the wait the program could use the terminal while still in the background and be stopped by
    // SIGTTIN or SIGTTOU.
    while (read(go_fd, &go, 1) < 0 && errno == EINTR) {
    }
    close(go_fd);
    // Ignored signals and the signal mask survive execve(), so what the shell ignores would stay
    // ignored in the program, and Ctrl-Z, for one, would not stop it.
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGPIPE})
        signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The pid may have been reported by now, so a directory that cannot be entered shows as exit
    // code 126, and a program that cannot be run as 127, not as an exception from start().
    if (chdir(plan.working_directory.c_str()) != 0)
        _exit(126);
    execve(plan.program.c_str(), argv, envp);
    _exit(127);
}

[[noreturn]] void run_stand_in_shell(const JobPlan& plan, const std::string& slave_name, char* const argv[],
                                     char* const envp[], int report_fd)
{
    setsid();
    const int tty = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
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
        // With WUNTRACED a stopped job brings wait4() back too; that is no end, and the loop waits
        // on until the job exits or is killed.
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
    }
    JobReport report{};
    report.wait_status = status;
    // Seconds and microseconds come apart: 1 s 250000 us of user time and 0 s 500000 us of system
    // time make 1750000.
    report.cpu_us = usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1000000L +
                    usage.ru_stime.tv_usec;
    write_all(report_fd, &report, sizeof report);
    _exit(0);
}

void set_size(int master_fd, int columns, int rows)
{
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (ioctl(master_fd, TIOCSWINSZ, &size) != 0)
        fail_with_errno("TIOCSWINSZ");
}

}  // namespace

void fail_with_errno(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::vector<char*> exec_strings(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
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

PtyJob::~PtyJob()
{
    if (job_pid_ > 0 && !exit_status_) {
        kill(job_pid_, SIGKILL);
        kill(job_pid_, SIGCONT);
    }
    if (leader_pid_ > 0) {
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // The shell leaves by itself once wait4() tells it of the job's death; it gets up to 5 s,
        // asked every 10 ms, before it is killed.
        while (waitpid(leader_pid_, &status, WNOHANG) == 0 && Clock::now() < deadline)
            usleep(10000);
        kill(leader_pid_, SIGKILL);
        waitpid(leader_pid_, &status, WNOHANG);
    }
    for (int fd : {master_fd_, slave_fd_, report_fd_}) {
        if (fd >= 0)
            close(fd);
    }
}

void PtyJob::start(const JobPlan& plan)
{
    master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0)
        fail_with_errno("posix_openpt");
    const std::string slave_name = ptsname(master_fd_);
    set_size(master_fd_, plan.columns, plan.rows);
    // Kept open for the object's life. O_NOCTTY keeps the terminal from becoming the test
    // process's own, and while one slave descriptor is open, reading the master does not fail
    // because the job has closed its own.
    slave_fd_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_fd_ < 0)
        fail_with_errno("open slave");
    if (tcgetattr(slave_fd_, &modes_at_start_) != 0)
        fail_with_errno("tcgetattr");

    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0)
        fail_with_errno("pipe2");
    std::vector<std::string> command = {plan.program};
    command.insert(command.end(), plan.arguments.begin(), plan.arguments.end());
    std::vector<std::string> environment = plan.environment;
    std::vector<char*> argv = exec_strings(command);
    std::vector<char*> envp = exec_strings(environment);
    leader_pid_ = fork();
    if (leader_pid_ < 0)
        fail_with_errno("fork");
    if (leader_pid_ == 0) {
        // Only the job's side of the terminal: a master kept open here would
        // outlive the window closing.
        close(report[0]);
        close(master_fd_);
        close(slave_fd_);
        run_stand_in_shell(plan, slave_name, argv.data(), envp.data(), report[1]);
    }
    // The program loses its copy at exec and this process closes its own here, so end-of-file on
    // the pipe means that the shell has gone.
    close(report[1]);
    report_fd_ = report[0];
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);

    pollfd wait_report = {report_fd_, POLLIN, 0};
    // Takes exactly the pid's bytes, leaving a JobReport that may already follow for
    // read_report().
    if (poll(&wait_report, 1, 5000) != 1 || read(report_fd_, &job_pid_, sizeof job_pid_) != sizeof job_pid_)
        fail_with_errno("the job did not start");
    fcntl(report_fd_, F_SETFL, fcntl(report_fd_, F_GETFL) | O_NONBLOCK);
}

std::string PtyJob::read_output(int wait_ms, std::size_t most)
{
    for (;;) {
        // poll() skips a negative descriptor, so this still works after close_master() or once the
        // report pipe is closed. The exit status can be set while output is still queued: with
        // `most` at 100 and 250 bytes waiting, it takes at least three calls to get them all.
        pollfd fds[2] = {{master_fd_, POLLIN, 0}, {report_fd_, POLLIN, 0}};
        const int ready = poll(fds, 2, wait_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        std::string bytes;
        if (master_fd_ >= 0 && (fds[0].revents & POLLIN)) {
            bytes.resize(most);
            const ssize_t got = read(master_fd_, bytes.data(), most);
            bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        }
        if (report_fd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP)))
            read_report();
        return bytes;
    }
}

void PtyJob::read_report()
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
    // An exit with 3 gives exited true and code 3; a death by SIGKILL gives false and 9, which
    // shell_code() makes 137.
    status.code = status.exited ? WEXITSTATUS(report.wait_status) : WTERMSIG(report.wait_status);
    status.cpu_us = report.cpu_us;
    exit_status_ = status;
}

void PtyJob::wait_unread(int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exit_status_ && report_fd_ >= 0 && Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd report = {report_fd_, POLLIN, 0};
        // End-of-file also makes poll() return more than 0; read_report() then closes the pipe,
        // and the loop ends without a status if the shell went without reporting.
        if (poll(&report, 1, static_cast<int>(std::min<long long>(left, 50))) > 0)
            read_report();
    }
}

void PtyJob::reap_shell()
{
    int status = 0;
    if (leader_pid_ > 0)
        waitpid(leader_pid_, &status, 0);
    leader_pid_ = -1;
}

long PtyJob::write_input(std::string_view bytes)
{
    const ssize_t written = write(master_fd_, bytes.data(), bytes.size());
    // The master is non-blocking. EAGAIN and EINTR both come back as -1 and leave the retry to the
    // caller; a return of 0 counts as a failure, so `bytes` must not be empty.
    if (written < 0 && errno != EINTR && errno != EAGAIN)
        fail_with_errno("write to the terminal");
    if (written == 0)
        fail_with_errno("write to the terminal");
    return written;
}

void PtyJob::signal_job(int signal_number) const
{
    kill(job_pid_, signal_number);
}

void PtyJob::signal_job_group(int signal_number) const
{
    kill(-job_pid_, signal_number);
}

void PtyJob::resize(int columns, int rows)
{
    set_size(master_fd_, columns, rows);
}

void PtyJob::close_master()
{
    close(master_fd_);
    master_fd_ = -1;
}

termios PtyJob::slave_modes() const
{
    termios modes = {};
    if (tcgetattr(slave_fd_, &modes) != 0)
        fail_with_errno("tcgetattr");
    return modes;
}

// Read as the shell's line editor reads: byte by byte, not line by line,
// so that an answer without a line end counts too (the terminal's modes
// are as the program left them, canonical, in which read() gives whole
// lines only); the modes are put back after.
std::string PtyJob::read_unread_input()
{
    const termios modes = slave_modes();
    termios bytewise = modes;
    bytewise.c_lflag &= ~tcflag_t(ICANON);
    bytewise.c_cc[VMIN] = 0;
    bytewise.c_cc[VTIME] = 0;
    // TCSANOW leaves the queue alone, where TCSAFLUSH would throw away the very input to be read.
    // With VMIN and VTIME at 0, read() returns 0 at once on an empty queue, which ends the loop.
    if (tcsetattr(slave_fd_, TCSANOW, &bytewise) != 0)
        fail_with_errno("tcsetattr");
    std::string bytes;
    char buffer[256];
    for (;;) {
        const ssize_t got = read(slave_fd_, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    if (tcsetattr(slave_fd_, TCSANOW, &modes) != 0)
        fail_with_errno("tcsetattr");
    return bytes;
}

std::size_t PtyJob::unread_input_size() const
{
    int waiting = 0;
    if (ioctl(slave_fd_, TIOCINQ, &waiting) != 0)
        fail_with_errno("TIOCINQ");
    return static_cast<std::size_t>(waiting);
}
