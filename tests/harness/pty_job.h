// A program run as a job in a pseudo-terminal, under a tiny stand-in for a
// shell: a session leader that owns the terminal, puts the job in its own
// foreground process group (so Ctrl-Z stops it as at a shell prompt),
// passes a hang-up on to it and reports how it ended. The job's side keeps
// a descriptor of the terminal's slave side of its own, so the modes the
// program left and the keys it left unread can be read after it has gone.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a job ended. A job killed by a signal counts as 128 + the signal, as
// a shell reports it.
struct ExitStatus {
    bool exited = false;  // false: killed by signal
    int code = 0;         // exit code, or the signal number when killed
    long cpu_us = 0;      // user + system time the job used in all
    int shell_code() const { return exited ? code : 128 + code; }
};

std::string describe(const ExitStatus& status);

// A fresh environment of an xterm-compatible terminal with 24-bit colour,
// outside tmux and GNU screen.
std::vector<std::string> truecolour_xterm_environment();

struct JobPlan {
    std::string program;
    std::vector<std::string> arguments;
    std::string working_directory;
    std::vector<std::string> environment;  // NAME=VALUE, the job's whole environment
    int columns = 80;
    int rows = 25;
    // false: the stand-in shell keeps a hang-up to itself, as when the
    // terminal goes without the job hearing of it.
    bool passes_hang_up_on = true;
};

class PtyJob {
public:
    PtyJob() = default;
    // A job still running is killed; the stand-in shell is reaped.
    ~PtyJob();
    PtyJob(const PtyJob&) = delete;
    PtyJob& operator=(const PtyJob&) = delete;

    // Throws when the terminal or the job cannot be had.
    void start(const JobPlan& plan);

    // Waits up to wait_ms for output (or the news of the job's end) and
    // reads at most `most` bytes of it; "" when none came.
    std::string read_output(int wait_ms, std::size_t most);
    // Waits up to timeout_ms for the job's end, reading nothing it writes.
    void wait_unread(int timeout_ms);
    // Once the job has ended: waits for the stand-in shell.
    void reap_shell();
    const std::optional<ExitStatus>& exit_status() const { return exit_status_; }

    // Writes what the terminal's input queue takes now: the bytes written,
    // or -1 with errno EAGAIN when it is full.
    long write_input(std::string_view bytes);
    void signal_job(int signal_number) const;
    void signal_job_group(int signal_number) const;
    void resize(int columns, int rows);
    // The terminal window closes: the master side goes away.
    void close_master();
    bool master_open() const { return master_fd_ >= 0; }

    termios slave_modes() const;
    const termios& modes_at_start() const { return modes_at_start_; }
    // Bytes waiting in the terminal's input queue, read without waiting.
    std::string read_unread_input();
    // How many bytes wait there, left as they are.
    std::size_t unread_input_size() const;
    pid_t job_pid() const { return job_pid_; }

private:
    void read_report();

    int master_fd_ = -1;
    int slave_fd_ = -1;
    int report_fd_ = -1;
    pid_t leader_pid_ = -1;
    pid_t job_pid_ = -1;
    std::string report_bytes_;
    std::optional<ExitStatus> exit_status_;
    termios modes_at_start_{};
};

// Throws std::runtime_error naming what failed and errno's message.
[[noreturn]] void fail_with_errno(const std::string& what);
// NULL-ended pointers into the strings, for exec.
std::vector<char*> exec_strings(std::vector<std::string>& strings);
