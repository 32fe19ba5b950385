// The timing figures of `make bench`, one a line as NAME VALUE UNIT: a real
// fade_out(40) and a real sweep of the key prompt through the terminal
// device onto a pseudo-terminal, against their ideal times; the heap
// allocations made while they draw; and the CPU share of a whole run of the
// shipped program.
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/heap_count.h"
#include "console/console_device.h"
#include "console/text_console.h"
#include "effects/key_prompt.h"
#include "effects/palette_fades.h"
#include "effects/screen_images.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double fade_ideal_ms = 64 * 40;
constexpr double sweep_ideal_ms = 37 * 50;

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

[[noreturn]] void give_up(const std::string& why)
{
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::exit(1);
}

double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

enum class Effect { fade_out, sweep };

// In the child, on the pseudo-terminal: the title picture drawn, then the
// effect timed from a standing start. The sweep's ending key is already
// waiting, so it runs once.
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
    if (effect == Effect::fade_out)
        fade_out(40);
    else
        key_prompt();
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

// Reads all the terminal's output as fast as it comes, until the child's
// side closes.
std::thread drain_terminal(int master)
{
    return std::thread([master] {
        char buffer[65536];
        while (read(master, buffer, sizeof buffer) > 0) {
        }
    });
}

EffectTime time_effect_on_pseudo_terminal(Effect effect, const ColourSetting& setting)
{
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = screen_rows;
    size.ws_col = screen_columns;
    int report[2] = {-1, -1};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0 || pipe(report) != 0)
        give_up("no pseudo-terminal");
    const pid_t child = fork();
    if (child == 0) {
        close(master);
        close(report[0]);
        if (login_tty(slave) != 0)
            _exit(3);
        time_effect(report[1], effect, setting);
    }
    close(slave);
    close(report[1]);
    std::thread reader = drain_terminal(master);
    std::string text;
    char buffer[128];
    for (ssize_t count = 0; (count = read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    int status = 0;
    waitpid(child, &status, 0);
    reader.join();
    close(master);
    close(report[0]);
    EffectTime time{};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lf %llu", &time.elapsed_ms, &time.allocations) != 2)
        give_up("an effect did not run to its end on the pseudo-terminal");
    return time;
}

void print_figure(const std::string& name, double value, const char* unit)
{
    std::printf("%s %.6g %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

// The shipped program from the title to the completion screen, every key
// typed ahead once it has started: its CPU time over the run's wall time.
void print_full_run_figure(const char* program)
{
    namespace fs = std::filesystem;
    const std::string vaqapp = fs::absolute(program).string();  // run from a folder of its own
    std::string folder = (fs::temp_directory_path() / "vaqapp-run-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        give_up("no temporary folder for the whole run");
    int master = -1;
    winsize size{};
    size.ws_row = screen_rows;
    size.ws_col = screen_columns;
    const Clock::time_point start = Clock::now();
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0)
        give_up("no pseudo-terminal for the whole run");
    if (child == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        unsetenv("STY");
        if (chdir(folder.c_str()) != 0)
            _exit(3);
        execl(vaqapp.c_str(), vaqapp.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    char first[1] = {};
    if (read(master, first, 1) != 1)  // raw mode is on once it draws
        give_up("the whole run drew nothing");
    std::thread reader = drain_terminal(master);
    std::string keys = "x\r\r";
    for (int answer = 0; answer < 10; ++answer)
        keys += "a\r";
    keys += "x";
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        give_up("the keys of the whole run could not be typed");
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double wall_ms = milliseconds_since(start);
    reader.join();
    close(master);
    const bool saved = fs::exists(fs::path(folder) / "vaqapp.app");
    fs::remove_all(folder);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !saved)
        give_up("the whole run did not end with its application saved");
    auto ms = [](const timeval& time) { return static_cast<double>(time.tv_sec) * 1000 + time.tv_usec / 1000.0; };
    const double cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    print_figure("full_run_wall_ms", wall_ms, "ms");
    print_figure("full_run_cpu_share", 100 * cpu_ms / wall_ms, "%");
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
    print_full_run_figure(argv[1]);
    return 0;
}
