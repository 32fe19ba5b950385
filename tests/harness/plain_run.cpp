/*
 * Runs a program to its end, or until a timeout, and returns its output and exit status, with
 * standard streams that are pipes, a socket or partly a pseudo-terminal. Both entry points create
 * the descriptors, have spawn fork and wire them in the child, close the parent's copies of the
 * child's ends, and hand the rest to collected. From then on collected owns those descriptors and
 * the child: it reads, reaps and closes them.
 */
#include "tests/harness/plain_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace {

// Makes one read of at most 4096 bytes. False covers end of file, an error and, on a non-blocking
// descriptor, nothing to read at the moment; the draining loop in collected stops on each of
// these.
bool read_into(int fd, std::string& out)
{
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0)
        out.append(buffer, static_cast<size_t>(got));
    return got > 0;
}

// What the child writes to `out` and `err`, and to the terminal's `master`
// (-1: none), until it ends or the time is up (then it is killed); each
// closed after.
PlainRun collected(pid_t child, int out, int err, int master, int timeout_ms)
{
    PlainRun run{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    bool reaped = false;
    while (!reaped && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {master, POLLIN, 0}};
        // poll ignores a negative descriptor and leaves its revents at 0, so a master of -1 needs
        // no special case. The 20 ms limit makes a silent child's exit get noticed soon.
        poll(fds, 3, 20);
        if (fds[0].revents & POLLIN)
            read_into(out, run.standard_output);
        if (fds[1].revents & POLLIN)
            read_into(err, run.standard_error);
        if (fds[2].revents & POLLIN)
            read_into(master, run.standard_output);  // what reached the terminal counts as drawn
        reaped = waitpid(child, &status, WNOHANG) == child;
    }
    // The blocking wait reaps the killed child and fills status, so a run that timed out normally
    // reports exited false and code 9, the number of SIGKILL.
    if (!reaped) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    // What is still on its way, the terminal's part too: the program may
    // have written it just before it ended.
    for (int fd : {out, err, master}) {
        if (fd < 0)
            continue;
        // Without this a read could block for good when a process the child started still holds
        // the other end open.
        fcntl(fd, F_SETFL, O_NONBLOCK);
        std::string& into = fd == err ? run.standard_error : run.standard_output;
        while (read_into(fd, into)) {
        }
        close(fd);
    }
    // The code means two things: the exit code when exited is true, otherwise the number of the
    // signal that ended the child.
    run.status.exited = WIFEXITED(status);
    run.status.code = run.status.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return run;
}

}  // namespace

namespace {

// The program started in a session of its own in `working_directory`, in a
// 24-bit xterm's environment, its standard streams wired by `wire_streams`
// in the child.
template <typename WireStreams>
pid_t spawn(const std::string& program, const std::vector<std::string>& program_arguments,
            const std::string& working_directory, WireStreams wire_streams)
{
    // Both lists are built before the fork, leaving the child just the session, the wiring, chdir
    // and execve.
    std::vector<std::string> arguments = {program};
    arguments.insert(arguments.end(), program_arguments.begin(), program_arguments.end());
    std::vector<std::string> variables = truecolour_xterm_environment();
    std::vector<char*> argv = exec_strings(arguments);
    std::vector<char*> envp = exec_strings(variables);
    const pid_t child = fork();
    if (child < 0)
        fail_with_errno("fork");
    if (child == 0) {
        // A new session has no controlling terminal, so the child doesn't inherit the test
        // runner's.
        setsid();
        wire_streams();
        // _exit skips the exit handlers and stdio buffers copied from the parent. The caller sees
        // 126 for a failed chdir and 127 for a failed execve. As chdir comes first, a relative
        // program path is resolved in the working directory.
        if (chdir(working_directory.c_str()) != 0)
            _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

}  // namespace

PlainRun run_without_terminal(const std::string& program, const std::string& working_directory, bool stdin_is_terminal,
                              bool stdout_is_terminal, int timeout_ms,
                              const std::vector<std::string>& program_arguments)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the calling process's controlling terminal.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        fail_with_errno("posix_openpt");
    const std::string slave_name = ptsname(master);
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        fail_with_errno("pipe2");
    const pid_t child = spawn(program, program_arguments, working_directory, [&] {
        // Opened after setsid and without O_NOCTTY, so on Linux it becomes the child's controlling
        // terminal. The program can then reach it through /dev/tty even when neither stream is a
        // terminal.
        const int tty = open(slave_name.c_str(), O_RDWR);
        const int null = open("/dev/null", O_RDONLY);
        dup2(stdin_is_terminal ? tty : null, 0);
        // dup2 clears close-on-exec on the copy, so streams 0 to 2 survive execve while the pipe
        // originals close.
        dup2(stdout_is_terminal ? tty : out_pipe[1], 1);
        dup2(err_pipe[1], 2);
    });
    // The parent must drop its write ends, or the pipes would never report end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    return collected(child, out_pipe[0], err_pipe[0], master, timeout_ms);
}

PlainRun run_on_a_socket(const std::string& program, const std::string& working_directory, int timeout_ms,
                         const std::vector<std::string>& program_arguments)
{
    int connection[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        fail_with_errno("socketpair");
    const pid_t child = spawn(program, program_arguments, working_directory, [&] {
        // One end of the pair serves as both input and output, so what the program prints is read
        // back from connection[0].
        dup2(connection[1], 0);
        dup2(connection[1], 1);
        dup2(err_pipe[1], 2);
    });
    close(connection[1]);
    close(err_pipe[1]);
    return collected(child, connection[0], err_pipe[0], -1, timeout_ms);
}
