// A fade of 64 steps through the terminal device onto a pseudo-terminal
// whose other end is read as fast as it comes, timed on the steady clock.
// The device absorbs the time spent drawing, so the fade takes 64 x step_ms
// within 2 % whatever the colour mode costs; a run outside that fails.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/text_console.h"
#include "effects/palette_fades.h"

namespace {

constexpr double allowed_deviation = 0.02;

struct ColourSetting {
    const char* term;
    const char* colorterm;
};

constexpr ColourSetting settings[] = {
    {"xterm-256color", "truecolor"},  // the most bytes per step
    {"xterm-256color", ""},
    {"xterm", ""},
};

// Every cell written, in all 15 colours on all 8 backgrounds, so that each
// step recolours the whole screen.
void fill_screen()
{
    for (int row = 1; row <= screen_rows; ++row) {
        console_goto(1, row);
        for (int column = 1; column <= screen_columns - (row == screen_rows); ++column) {
            console_set_foreground(static_cast<Colour>(1 + (row + column) % 15));
            console_set_background(static_cast<Colour>(column / 10 % 8));
            console_write(std::string(1, static_cast<char>('A' + (row * 7 + column) % 26)));
        }
    }
}

// Runs in the child, on the pseudo-terminal: the fade's own elapsed time in
// nanoseconds goes back through report_fd.
[[noreturn]] void run_fade(int report_fd, int step_ms, const ColourSetting& setting)
{
    setenv("TERM", setting.term, 1);
    setenv("COLORTERM", setting.colorterm, 1);
    unsetenv("STY");
    console_start(0, nullptr);
    fill_screen();
    const auto start = std::chrono::steady_clock::now();
    fade_out(step_ms);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string report = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    if (write(report_fd, report.data(), report.size()) < 0)
        console_end(2);
    console_end(0);
}

struct FadeRun {
    double elapsed_s = 0;
    double bytes = 0;
    bool ok = false;
};

FadeRun fade_on_pseudo_terminal(int step_ms, const ColourSetting& setting)
{
    FadeRun run{};
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = screen_rows;
    size.ws_col = screen_columns;
    int report[2] = {-1, -1};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0 || pipe(report) != 0)
        return run;
    const pid_t child = fork();
    if (child == 0) {
        close(master);
        close(report[0]);
        if (login_tty(slave) != 0)
            _exit(3);
        run_fade(report[1], step_ms, setting);
    }
    close(slave);
    close(report[1]);
    std::thread reader([&run, master] {
        char buffer[65536];
        for (ssize_t count = 0; (count = read(master, buffer, sizeof buffer)) > 0;)
            run.bytes += static_cast<double>(count);
    });
    std::string text;
    char buffer[64];
    for (ssize_t count = 0; (count = read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    int status = 0;
    waitpid(child, &status, 0);
    reader.join();
    close(master);
    close(report[0]);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty();
    run.elapsed_s = run.ok ? std::stod(text) / 1e9 : 0;
    return run;
}

void fade_timing(benchmark::State& state)
{
    const int step_ms = static_cast<int>(state.range(0));
    const ColourSetting& setting = settings[state.range(1)];
    const double expected_s = 64.0 * step_ms / 1000.0;
    double worst_deviation = 0;
    double bytes = 0;
    for (auto _ : state) {
        const FadeRun run = fade_on_pseudo_terminal(step_ms, setting);
        if (!run.ok) {
            state.SkipWithError("the fade did not run to its end on the pseudo-terminal");
            return;
        }
        state.SetIterationTime(run.elapsed_s);
        worst_deviation = std::max(worst_deviation, std::abs(run.elapsed_s - expected_s) / expected_s);
        bytes = run.bytes;
    }
    state.counters["expected_ms"] = expected_s * 1000;
    state.counters["worst_deviation_%"] = worst_deviation * 100;
    state.counters["bytes_per_fade"] = bytes;
    state.SetLabel(std::string("TERM=") + setting.term + " COLORTERM=" + setting.colorterm);
    if (worst_deviation > allowed_deviation)
        state.SkipWithError(("fade off its time by " + std::to_string(worst_deviation * 100) + " %").c_str());
}

}  // namespace

BENCHMARK(fade_timing)
    ->ArgNames({"step_ms", "colours"})
    ->ArgsProduct({{40, 10}, {0, 1, 2}})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
