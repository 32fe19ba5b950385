#include "terminal/tty/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "console/console_device.h"
#include "terminal/tty/terminal_tty.h"

namespace {

volatile std::sig_atomic_t end_signal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t continued = 0;
int wake_pipe[2] = {-1, -1};

// Every signal whose default action ends the process and that can be
// caught, besides SIGINT (Ctrl-Break) and the faults below.
/* clang-format off */  // the #ifdefs would throw the columns out
constexpr int ending_signals[] = {
    SIGHUP, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// clang-format on
constexpr int fault_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};

// The fault's end, twice: the handler writes the one `fault_end_ready`
// names, while a new one is copied into the other.
struct FaultEnd {
    std::array<char, fault_end_capacity> bytes{};
    std::size_t size = 0;
};
FaultEnd fault_ends[2]{};
volatile std::sig_atomic_t fault_end_ready = 0;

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
    const int ready = fault_end_ready;
    std::atomic_signal_fence(std::memory_order_acquire);
    const FaultEnd& end = fault_ends[ready];
    tty_hand_back_in_handler(end.bytes.data(), end.size);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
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

bool take(volatile std::sig_atomic_t& flag)
{
    if (flag == 0)
        return false;
    flag = 0;
    return true;
}

}  // namespace

bool signals_open_wake_pipe()
{
    if (pipe(wake_pipe) != 0)
        return false;
    for (int fd : wake_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);  // the handler must never block
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return true;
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

int signals_wake_fd()
{
    return wake_pipe[0];
}

void signals_drain_wake_pipe()
{
    char bytes[64] = {};
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

int end_signal_noted()
{
    return end_signal;
}

bool take_stop_request()
{
    return take(stop_requested);
}

bool take_continued()
{
    return take(continued);
}

bool take_resize()
{
    return take(resized);
}

void stop_until_continued()
{
    handle(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stops here until SIGCONT
    handle(SIGTSTP, on_stop);
}

void set_fault_end(std::string_view bytes)
{
    if (bytes.size() > fault_end_capacity)
        return;
    const int next = 1 - fault_end_ready;
    FaultEnd& end = fault_ends[next];
    end.size = bytes.copy(end.bytes.data(), end.bytes.size());
    std::atomic_signal_fence(std::memory_order_release);  // whole before the handler may take it
    fault_end_ready = next;
}
