// The timing figures of `make bench`, one a line as NAME VALUE UNIT: a real
// fade_out(40) and a real sweep of the key prompt through the terminal
// device onto a pseudo-terminal, against their ideal times, also through a
// slow link and in palette mode; how soon SIGTERM ends the program while the
// terminal does not read, and while it sends a sequence without end, which
// must not fill the memory; the heap allocations made while they draw; and
// whole runs of the shipped program: the CPU share of one, and the wall time
// of one on a schedule of keys through a slow link over the same at full
// speed.
#include <pthread.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/heap_count.h"
#include "bench/terminal_reader.h"
#include "console/console_device.h"
#include "console/text_console.h"
#include "effects/key_prompt.h"
#include "effects/palette_fades.h"
#include "effects/screen_images.h"
#include "tests/support/temporary_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double fade_ideal_ms = 64 * 40;
constexpr double sweep_ideal_ms = 37 * 50;
// A slow ssh link: 56 kbit/s.
constexpr double slow_link_bytes_per_second = 7000;

struct ColourSetting {
    const char* name;  // figure suffix
    const char* term;
    const char* colorterm;
};

constexpr ColourSetting settings[] = {
    {"", "xterm-256color", "truecolor"},  // the most bytes per step
    {"_256", "xterm-256color", ""},
    {"_16", "xterm", ""},
};
constexpr ColourSetting direct_24_bit = settings[0];

// The terminal at the far end of the pseudo-terminal.
struct Link {
    Answers answers = Answers::attributes;  // as a terminal that takes no palette changes
    double bytes_per_second = 0;            // 0: as fast as it comes
};

[[noreturn]] void give_up(const std::string& why)
{
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::exit(1);
}

double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

enum class Effect { fade_out, sweep, fade_out_ended_by_sigterm };

// In the child, on the pseudo-terminal: the title picture drawn, then the
// effect timed from a standing start. The sweep's ending key is already
// waiting, so it runs once. A fade to be ended by SIGTERM says when it has
// started and is never timed.
[[noreturn]] void time_effect(int report_fd, Effect effect, const ColourSetting& setting)
{
    setenv("TERM", setting.term, 1);
    setenv("COLORTERM", setting.colorterm, 1);
    unsetenv("STY");
    console_start(0, nullptr);
    show_image(title_image);
    if (effect == Effect::sweep)
        console_push_key('x');
    console_key_waiting();  // the picture drawn before the clock starts

    const std::uint64_t allocations_before = heap_allocations();
    const Clock::time_point start = Clock::now();
    if (effect == Effect::fade_out_ended_by_sigterm && write(report_fd, "fading", 6) < 0)
        console_end(2);
    if (effect == Effect::sweep)
        key_prompt();
    else
        fade_out(40);
    const double elapsed_ms = milliseconds_since(start);
    const std::uint64_t allocations = heap_allocations() - allocations_before;

    char report[128] = {};
    const int size = std::snprintf(report, sizeof report, "%.3f %llu", elapsed_ms,
                                   static_cast<unsigned long long>(allocations));
    if (write(report_fd, report, static_cast<std::size_t>(size)) < 0)
        console_end(2);
    console_end(0);
}

struct EffectTime {
    double elapsed_ms = 0;
    unsigned long long allocations = 0;
};

struct EffectChild {
    pid_t pid = -1;
    int master = -1;
    int report = -1;
};

EffectChild start_effect(Effect effect, const ColourSetting& setting)
{
    EffectChild child{};
    int slave = -1;
    winsize size{};
    size.ws_row = screen_rows;
    size.ws_col = screen_columns;
    int report[2] = {-1, -1};
    if (openpty(&child.master, &slave, nullptr, nullptr, &size) != 0 || pipe(report) != 0)
        give_up("no pseudo-terminal");
    child.pid = fork();
    if (child.pid == 0) {
        close(child.master);
        close(report[0]);
        if (login_tty(slave) != 0)
            _exit(3);
        time_effect(report[1], effect, setting);
    }
    close(slave);
    close(report[1]);
    child.report = report[0];
    return child;
}

std::string read_all(int fd)
{
    std::string text;
    char buffer[128];
    for (ssize_t count = 0; (count = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    return text;
}

EffectTime time_effect_on_pseudo_terminal(Effect effect, const ColourSetting& setting, const Link& link = {})
{
    const EffectChild child = start_effect(effect, setting);
    TerminalReader reader(child.master, link.answers, link.bytes_per_second);
    const std::string text = read_all(child.report);
    int status = 0;
    waitpid(child.pid, &status, 0);
    reader.join();
    close(child.master);
    close(child.report);
    EffectTime time{};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lf %llu", &time.elapsed_ms, &time.allocations) != 2)
        give_up("an effect did not run to its end on the pseudo-terminal");
    return time;
}

// A fade in 24-bit colour whose terminal stops reading once the fade has
// filled what the pseudo-terminal holds; then SIGTERM. How long the program
// takes to end from the signal.
double blocked_sigterm_exit_ms()
{
    const EffectChild child = start_effect(Effect::fade_out_ended_by_sigterm, direct_24_bit);
    TerminalReader reader(child.master, Answers::attributes, 0);
    char started[6] = {};
    if (read(child.report, started, sizeof started) != sizeof started)
        give_up("the fade to be ended by SIGTERM did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader.stop_reading();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // some 20 steps, far more than it holds
    const Clock::time_point signalled = Clock::now();
    kill(child.pid, SIGTERM);
    int status = 0;
    waitpid(child.pid, &status, 0);
    const double exit_ms = milliseconds_since(signalled);
    reader.go_on_reading();
    reader.join();
    close(child.master);
    close(child.report);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGTERM)
        give_up("SIGTERM during a stalled fade did not end the program with 143");
    return exit_ms;
}

// Resident memory of a process, KiB, from /proc; -1 when it cannot be read.
long resident_kib(pid_t pid)
{
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    long kib = -1;
    char line[256] = {};
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld", &kib) == 1)
            break;
    if (status != nullptr)
        std::fclose(status);
    return kib;
}

// The shipped program in a pseudo-terminal of the screen's size, in
// 24-bit colour's environment, run in `folder`; `master` is the terminal's
// side. Its process id.
pid_t start_in_pseudo_terminal(const char* program, const TemporaryFolder& folder, int& master, const char* what)
{
    const std::string vaqapp = std::filesystem::absolute(program).string();  // run from a folder of its own
    winsize size{};
    size.ws_row = screen_rows;
    size.ws_col = screen_columns;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0)
        give_up(std::string("no pseudo-terminal for ") + what);
    if (child == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        unsetenv("STY");
        if (chdir(folder.path().c_str()) != 0)
            _exit(3);
        execl(vaqapp.c_str(), vaqapp.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

struct FloodEnd {
    double exit_ms = 0;
    double resident_growth_kib = 0;
};

void break_off_write(int) {}

// The shipped program at the title's key prompt while the terminal sends a
// sequence that never ends ("ESC [" and "1;" without end) as fast as the
// program takes it: how much its memory grows over the first 16 MiB, and
// how soon SIGTERM ends it while the flood goes on.
FloodEnd flooded_sigterm_end(const char* program)
{
    struct sigaction interrupt {};
    interrupt.sa_handler = break_off_write;  // no SA_RESTART: a write waiting for room returns
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGUSR1, &interrupt, nullptr);
    const TemporaryFolder folder("bench");
    int master = -1;
    const pid_t child = start_in_pseudo_terminal(program, folder, master, "the flood");
    TerminalReader reader(master, Answers::attributes, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));  // at the title's prompt
    std::string flood;
    while (flood.size() < 65536)
        flood += "1;";
    std::atomic<bool> ended{false};
    const auto send = [&](std::string_view bytes) {
        while (!bytes.empty() && !ended) {
            const ssize_t written = write(master, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return bytes.empty();
    };
    const long resident_before = resident_kib(child);
    if (!send("\x1b["))
        give_up("the flood could not start");
    for (std::size_t sent = 0; sent < (std::size_t{16} << 20); sent += flood.size())
        if (!send(flood))
            give_up("the program stopped taking the flood");
    FloodEnd end{};
    end.resident_growth_kib = static_cast<double>(resident_kib(child) - resident_before);
    std::atomic<bool> flood_done{false};
    std::thread flooding([&] {
        while (send(flood)) {
        }
        flood_done = true;
    });
    const Clock::time_point signalled = Clock::now();
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    end.exit_ms = milliseconds_since(signalled);
    // What the ended program's terminal was sent is never read: a write
    // into its full queue would wait for ever, so a signal breaks it off.
    ended = true;
    while (!flood_done) {
        pthread_kill(flooding.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    flooding.join();
    reader.join();
    close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGTERM)
        give_up("SIGTERM during the flood did not end the program with 143");
    return end;
}

void print_figure(const std::string& name, double value, const char* unit)
{
    std::printf("%s %.6g %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

// A key typed at a moment after the start of a whole run.
struct TimedKeys {
    int at_ms;
    const char* keys;
};

struct WholeRun {
    double wall_ms = 0;
    double cpu_ms = 0;
};

// The shipped program from the title to the completion screen in a folder
// of its own: each key typed at its moment (none: all typed ahead once it
// has started), through the link given.
WholeRun run_whole_program(const char* program, const std::vector<TimedKeys>& schedule, const Link& link)
{
    const TemporaryFolder folder("bench");
    int master = -1;
    const Clock::time_point start = Clock::now();
    const pid_t child = start_in_pseudo_terminal(program, folder, master, "the whole run");
    TerminalReader reader(master, link.answers, link.bytes_per_second);
    while (reader.bytes_read() == 0 && milliseconds_since(start) < 5000)  // raw mode is on once it writes
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const TimedKeys& typed : schedule) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(typed.at_ms));
        const std::string keys = typed.keys;
        if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            give_up("the keys of the whole run could not be typed");
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    WholeRun run{};
    run.wall_ms = milliseconds_since(start);
    reader.join();
    close(master);
    const bool saved = std::filesystem::exists(folder.application_file());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !saved)
        give_up("the whole run did not end with its application saved");
    auto ms = [](const timeval& time) { return static_cast<double>(time.tv_sec) * 1000 + time.tv_usec / 1000.0; };
    run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    return run;
}

std::vector<TimedKeys> typed_ahead_keys()
{
    static std::string keys = [] {
        std::string all = "x\r\r";
        for (int answer = 0; answer < 10; ++answer)
            all += "a\r";
        return all + "x";
    }();
    return {{0, keys.c_str()}};
}

// Keys as a person types them, each a little after its screen is ready
// when the link keeps up: the title line, the menu's Enter, ten answers,
// the key that ends the closing screen.
std::vector<TimedKeys> scheduled_keys()
{
    std::vector<TimedKeys> keys = {{4000, "x"}, {6000, "\r"}, {12000, "\r"}};
    for (int answer = 0; answer < 10; ++answer) {
        keys.push_back({18000 + answer * 700, "a"});
        keys.push_back({18350 + answer * 700, "\r"});
    }
    keys.push_back({32500, "x"});
    return keys;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: timing_figures PATH-TO-VAQAPP\n");
        return 2;
    }
    for (const ColourSetting& setting : settings) {
        const EffectTime fade = time_effect_on_pseudo_terminal(Effect::fade_out, setting);
        const EffectTime sweep = time_effect_on_pseudo_terminal(Effect::sweep, setting);
        const std::string suffix = setting.name;
        print_figure("fade_out_wall_ratio" + suffix, fade.elapsed_ms / fade_ideal_ms, "ratio");
        print_figure("sweep_wall_ratio" + suffix, sweep.elapsed_ms / sweep_ideal_ms, "ratio");
        print_figure("device_heap_allocations" + suffix, static_cast<double>(fade.allocations + sweep.allocations),
                     "count");
    }
    const Link slow_direct{Answers::attributes, slow_link_bytes_per_second};
    const Link slow_palette{Answers::like_xterm, slow_link_bytes_per_second};
    print_figure("slow_link_fade_wall_ratio",
                 time_effect_on_pseudo_terminal(Effect::fade_out, direct_24_bit, slow_direct).elapsed_ms /
                     fade_ideal_ms,
                 "ratio");
    print_figure("slow_link_palette_fade_wall_ratio",
                 time_effect_on_pseudo_terminal(Effect::fade_out, direct_24_bit, slow_palette).elapsed_ms /
                     fade_ideal_ms,
                 "ratio");
    print_figure("blocked_sigterm_exit_ms", blocked_sigterm_exit_ms(), "ms");
    const FloodEnd flood = flooded_sigterm_end(argv[1]);
    print_figure("flood_resident_growth_kib", flood.resident_growth_kib, "KiB");
    print_figure("flooded_sigterm_exit_ms", flood.exit_ms, "ms");

    const WholeRun typed_ahead = run_whole_program(argv[1], typed_ahead_keys(), Link{});
    print_figure("full_run_wall_ms", typed_ahead.wall_ms, "ms");
    print_figure("full_run_cpu_share", 100 * typed_ahead.cpu_ms / typed_ahead.wall_ms, "%");
    const WholeRun full_speed = run_whole_program(argv[1], scheduled_keys(), Link{Answers::like_xterm, 0});
    const WholeRun slow = run_whole_program(argv[1], scheduled_keys(), slow_palette);
    print_figure("slow_link_full_run_wall_ratio", slow.wall_ms / full_speed.wall_ms, "ratio");
    return 0;
}
