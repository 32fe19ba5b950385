// The drawing figures of `make bench`, one a line as NAME VALUE UNIT: bytes
// per frame of our writer in 24-bit and 256 colours (on a terminal that
// erases in the pen's background, and in 24-bit on one that does not) and
// of ncurses, the lower bound of a fade step, CPU time per fade step and prompt frame, and
// heap allocations while frames are drawn.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/frame_bytes.h"
#include "bench/heap_count.h"
#include "bench/ncurses_frames.h"
#include "console/text_console.h"
#include "effects/palette_fades.h"
#include "terminal/output/terminal_writer.h"

namespace {

constexpr std::size_t prompt_frames = 37;
constexpr std::size_t fade_steps = 64;

std::vector<ConsoleFrame> frames;
RunLandmarks marks{};

void print_figure(const std::string& name, double value, const char* unit)
{
    std::printf("%s %.6g %s\n", name.c_str(), value, unit);
}

std::vector<std::size_t> slice(const std::vector<std::size_t>& values, std::size_t first, std::size_t count)
{
    return {values.begin() + static_cast<std::ptrdiff_t>(first),
            values.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

// The four frames compared with ncurses, under the given prefix.
void print_compared_figures(const std::string& prefix, std::size_t title_draw,
                            const std::vector<std::size_t>& per_frame)
{
    print_figure(prefix + "title_draw_bytes", static_cast<double>(title_draw), "B");
    print_figure(prefix + "prompt_frame_bytes_median",
                 static_cast<double>(median(slice(per_frame, marks.first_prompt_frame, prompt_frames))), "B");
    print_figure(prefix + "menu_switch_bytes", static_cast<double>(per_frame[marks.menu_switch]), "B");
    print_figure(prefix + "echo_key_bytes", static_cast<double>(per_frame[marks.echo]), "B");
}

void print_byte_figures()
{
    const std::vector<std::size_t> ours = ours_bytes_per_frame(frames, ColourMode::true_colour);
    print_compared_figures("", ours_fresh_draw_bytes(frames[marks.title], ColourMode::true_colour), ours);

    const std::vector<std::size_t> steps = slice(ours, marks.fade_out_first, fade_steps);
    std::vector<std::size_t> bounds;
    for (std::size_t step = 0; step < fade_steps; ++step) {
        const std::size_t frame = marks.fade_out_first + step;
        bounds.push_back(fade_step_bound(frames[frame - 1], frames[frame]));
    }
    print_figure("fade_step_bytes_median", static_cast<double>(median(steps)), "B");
    print_figure("fade_step_bytes_max", static_cast<double>(*std::max_element(steps.begin(), steps.end())), "B");
    print_figure("fade_step_bytes_last", static_cast<double>(steps.back()), "B");
    print_figure("fade_step_bound_median", static_cast<double>(median(bounds)), "B");
    // Where the terminal does not erase in the pen's background (GNU screen).
    const std::vector<std::size_t> rewritten = slice(ours_bytes_per_frame(frames, ColourMode::true_colour, false),
                                                     marks.fade_out_first, fade_steps);
    print_figure("rewriting_fade_step_bytes_median", static_cast<double>(median(rewritten)), "B");
    print_figure("rewriting_fade_step_bytes_last", static_cast<double>(rewritten.back()), "B");

    std::size_t run_bytes = 0;
    for (std::size_t bytes : ours)
        run_bytes += bytes;
    print_figure("whole_run_bytes", static_cast<double>(run_bytes), "B");

    const NcursesBytes ncurses = ncurses_bytes(frames, marks.title);
    print_compared_figures("ncurses_", ncurses.title_draw, ncurses.per_frame);
    const std::vector<std::size_t> ours256 = ours_bytes_per_frame(frames, ColourMode::palette_256);
    print_compared_figures("ours256_", ours_fresh_draw_bytes(frames[marks.title], ColourMode::palette_256), ours256);
    print_figure("ours256_fade_step_bytes_median",
                 static_cast<double>(median(slice(ours256, marks.fade_out_first, fade_steps))), "B");
    print_figure("ncurses_fade_step_bytes_median",
                 static_cast<double>(median(slice(ncurses.per_frame, marks.fade_out_first, fade_steps))), "B");
    print_figure("ncurses_direct_fade_step_bytes_median",
                 static_cast<double>(median(ncurses_direct_step_bytes(frames, marks.fade_out_first, fade_steps))), "B");

    // Palette mode: the same steps as changes of the terminal's palette.
    const std::vector<std::size_t> palette_steps = slice(ours_bytes_per_frame(frames, ColourMode::terminal_palette),
                                                         marks.fade_out_first, fade_steps);
    std::vector<std::size_t> limits;
    for (std::size_t step = 0; step < fade_steps; ++step) {
        const std::size_t frame = marks.fade_out_first + step;
        limits.push_back(palette_fade_step_limit(frames[frame - 1], frames[frame]));
    }
    print_figure("palette_fade_step_bytes_median", static_cast<double>(median(palette_steps)), "B");
    print_figure("palette_fade_step_bytes_max",
                 static_cast<double>(*std::max_element(palette_steps.begin(), palette_steps.end())), "B");
    print_figure("palette_fade_step_limit", static_cast<double>(median(limits)), "B");
}

// Allocations while a writer draws every frame of the run after the first,
// in each colour mode: the program's drawing should need none once it runs.
void print_allocation_figure()
{
    std::uint64_t allocated = 0;
    std::size_t drawn = 0;
    for (ColourMode mode : {ColourMode::true_colour, ColourMode::palette_256, ColourMode::basic_16,
                            ColourMode::linux_console, ColourMode::terminal_palette}) {
        TerminalWriter writer{};
        writer_start(writer, mode);
        writer_draw(writer, frames[0].cells, frames[0].palette, frames[0].cursor);
        writer.output.clear();
        const std::uint64_t before = heap_allocations();
        for (const ConsoleFrame& frame : frames) {
            writer_draw(writer, frame.cells, frame.palette, frame.cursor);
            writer.output.clear();
        }
        allocated += heap_allocations() - before;
        drawn += frames.size();
    }
    print_figure("writer_heap_allocations_per_frame", static_cast<double>(allocated) / static_cast<double>(drawn),
                 "count");
}

// One fade step as the program makes it: the DAC registers set through
// their ports for the next level, then the screen encoded for the terminal.
void fade_step(benchmark::State& state)
{
    TerminalWriter writer{};
    writer_start(writer, ColourMode::true_colour);
    const ConsoleFrame& title = frames[marks.fade_out_first];
    writer_draw(writer, title.cells, title.palette, title.cursor);
    int level = 63;
    for (auto _ : state) {
        level = level == 0 ? 63 : level - 1;
        set_brightness(static_cast<std::uint8_t>(level));
        writer.output.clear();
        writer_draw(writer, title.cells, console_frame().palette, title.cursor);
        benchmark::DoNotOptimize(writer.output.data());
    }
}

// One frame of the key prompt's sweep encoded for the terminal.
void prompt_frame(benchmark::State& state)
{
    TerminalWriter writer{};
    writer_start(writer, ColourMode::true_colour);
    writer_draw(writer, frames[marks.title].cells, frames[marks.title].palette, frames[marks.title].cursor);
    std::size_t k = 0;
    for (auto _ : state) {
        const ConsoleFrame& frame = frames[marks.first_prompt_frame + k];
        k = (k + 1) % prompt_frames;
        writer.output.clear();
        writer_draw(writer, frame.cells, frame.palette, frame.cursor);
        benchmark::DoNotOptimize(writer.output.data());
    }
}

// Keeps each benchmark's CPU time per iteration instead of printing a table.
class FigureReporter : public benchmark::BenchmarkReporter {
public:
    std::map<std::string, double> cpu_us;
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            cpu_us[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
};

void print_cpu_figures(int argc, char** argv)
{
    benchmark::RegisterBenchmark("fade_step", fade_step)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("prompt_frame", prompt_frame)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, microseconds] : reporter.cpu_us)
        print_figure(name + "_cpu_us", microseconds, "us");
}

}  // namespace

int main(int argc, char** argv)
{
    frames = record_whole_run(landmark_run_keys());
    marks = find_landmarks(frames);
    print_byte_figures();
    print_allocation_figure();
    print_cpu_figures(argc, argv);
    return 0;
}
