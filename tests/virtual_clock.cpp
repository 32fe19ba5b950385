// A clock of its own for a program the tests run, put in front of the C
// library with LD_PRELOAD. Its CLOCK_MONOTONIC (std::chrono::steady_clock)
// moves only in two ways:
//
// - a wait with a timeout (ppoll, poll) that nothing ends within a real
//   millisecond moves it on to the end of the timeout at once;
// - each look at it finds it 100 us later, the work the program did since
//   the last look.
//
// So how the program's time passes is the same on every machine under any
// load, and what it does with the time its own work took shows to the
// nanosecond. Waits without a timeout are the program's waits for a person
// (or for the terminal to take output): they take no time on this clock.
//
// VAQAPP_VIRTUAL_CLOCK_LOG names a file that gets a line for every wait, on
// this clock: "until NS" for one with a timeout (NS: when the timeout ends),
// "waiting NS" and "woken NS" before and after one without.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::int64_t look_ns = 100'000;
constexpr std::int64_t real_wait_ns = 1'000'000;
constexpr std::int64_t ns_per_second = 1'000'000'000;

using ClockGettime = int (*)(clockid_t, timespec*);
using Ppoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);

ClockGettime real_clock_gettime()
{
    static auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return real;
}

Ppoll real_ppoll()
{
    static auto real = reinterpret_cast<Ppoll>(dlsym(RTLD_NEXT, "ppoll"));
    return real;
}

// Where the clock stands; it starts where the real one stood.
std::int64_t& virtual_now_ns()
{
    static std::int64_t now_ns = [] {
        timespec real{};
        real_clock_gettime()(CLOCK_MONOTONIC, &real);
        return std::int64_t(real.tv_sec) * ns_per_second + real.tv_nsec;
    }();
    return now_ns;
}

void log_wait(const char* kind, std::int64_t ns)
{
    static const int fd = [] {
        const char* path = std::getenv("VAQAPP_VIRTUAL_CLOCK_LOG");
        return path != nullptr ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    if (fd < 0)
        return;
    char line[64];
    const int size = std::snprintf(line, sizeof line, "%s %lld\n", kind, static_cast<long long>(ns));
    if (size > 0 && write(fd, line, static_cast<std::size_t>(size)) < 0) {
    }
}

timespec timespec_of(std::int64_t ns)
{
    return {static_cast<time_t>(ns / ns_per_second), static_cast<long>(ns % ns_per_second)};
}

int virtual_wait(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    if (timeout == nullptr) {
        log_wait("waiting", virtual_now_ns());
        const int ready = real_ppoll()(fds, count, nullptr, mask);
        log_wait("woken", virtual_now_ns());
        return ready;
    }
    const std::int64_t timeout_ns = std::int64_t(timeout->tv_sec) * ns_per_second + timeout->tv_nsec;
    if (timeout_ns <= 0)
        return real_ppoll()(fds, count, timeout, mask);
    const std::int64_t deadline_ns = virtual_now_ns() + timeout_ns;
    log_wait("until", deadline_ns);
    const timespec real = timespec_of(std::min(timeout_ns, real_wait_ns));
    const int ready = real_ppoll()(fds, count, &real, mask);
    if (ready == 0)
        virtual_now_ns() = deadline_ns;
    return ready;
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t clock, timespec* time)
{
    if (clock != CLOCK_MONOTONIC)
        return real_clock_gettime()(clock, time);
    virtual_now_ns() += look_ns;
    *time = timespec_of(virtual_now_ns());
    return 0;
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    return virtual_wait(fds, count, timeout, mask);
}

int poll(pollfd* fds, nfds_t count, int timeout_ms)
{
    if (timeout_ms < 0)
        return virtual_wait(fds, count, nullptr, nullptr);
    const timespec timeout = timespec_of(std::int64_t(timeout_ms) * 1'000'000);
    return virtual_wait(fds, count, &timeout, nullptr);
}

}  // extern "C"
