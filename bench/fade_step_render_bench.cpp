// The terminal writer's work for one fade step: every non-blank cell of a
// full screen recoloured.
#include <benchmark/benchmark.h>

#include "console/terminal_writer.h"

namespace {

ScreenImage full_screen()
{
    ScreenImage cells{};
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        // Characters run from '!' to 'z' and start over after 90 cells, so no cell is a blank.
        cells[i] = static_cast<std::uint8_t>('!' + i / 2 % 90);
        // Cells 0 to 6 get colour 1, cells 98 to 104 colour 15, and cell 105 starts again at 1;
        // colour 0 is left out.
        cells[i + 1] = static_cast<Attribute>(1 + i / 2 / 7 % 15);  // runs of seven cells in one colour
    }
    return cells;
}

// Level 63 keeps the palette as it is and level 0 makes it black; a component of 42 at level 31
// becomes 1302 / 63, cut to 20.
TextPalette palette_at(int level)
{
    TextPalette palette = text_palette_now();
    for (DacColour& colour : palette.current) {
        colour.red = static_cast<std::uint8_t>(colour.red * level / 63);
        colour.green = static_cast<std::uint8_t>(colour.green * level / 63);
        colour.blue = static_cast<std::uint8_t>(colour.blue * level / 63);
    }
    return palette;
}

void fade_step_render(benchmark::State& state)
{
    dac_power_on();
    const auto mode = static_cast<ColourMode>(state.range(0));
    const ScreenImage cells = full_screen();
    std::array<TextPalette, 64> levels{};
    // The palettes are made beforehand, so that scaling them is not timed.
    for (int level = 0; level < 64; ++level)
        levels[static_cast<std::size_t>(level)] = palette_at(level);
    CursorState cursor{};
    cursor.start_line = 0x26;
    TerminalWriter writer{};
    writer_start(writer, mode);
    // The first painting of the screen is done outside the timed loop, which then measures
    // recolouring.
    writer_draw(writer, cells, levels[63], cursor);
    std::size_t bytes = 0;
    int step = 0;
    for (auto _ : state) {
        // Emptied each time, so that the size added below is this step's bytes alone.
        writer.output.clear();
        // Step 0 draws level 63, step 63 level 0, and step 64 jumps back to 63.
        writer_draw(writer, cells, levels[static_cast<std::size_t>(63 - step % 64)], cursor);
        bytes += writer.output.size();
        benchmark::DoNotOptimize(writer.output.data());
        ++step;
    }
    state.counters["bytes_per_step"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(step));
}

}  // namespace

BENCHMARK(fade_step_render)
    ->ArgName("mode")
    ->Arg(static_cast<int>(ColourMode::true_colour))
    ->Arg(static_cast<int>(ColourMode::palette_256))
    ->Arg(static_cast<int>(ColourMode::linux_console))
    ->Arg(static_cast<int>(ColourMode::basic_16))
    ->Unit(benchmark::kMicrosecond);
