/*
 * Fades the screen by rewriting DAC registers 0..63 as scaled copies of a saved set. fade_out
 * takes that set from the registers before it darkens them, and fade_in raises the same set from
 * black, so a fade_in belongs after a fade_out.
 */
#include "effects/palette_fades.h"

#include "console/text_console.h"
#include "console/vga_dac.h"

namespace {

// The colours of the last fade_out; black until there was one.
SavedPalette saved{};

}  // namespace

DacEntry read_dac_entry(std::uint8_t index)
{
    port_write(dac_read_index_port, index);
    DacEntry entry{};
    entry.red = port_read(dac_data_port);
    entry.green = port_read(dac_data_port);
    entry.blue = port_read(dac_data_port);
    return entry;
}

void write_dac_entry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    port_write(dac_write_index_port, index);
    // The register takes its new colour only with the third write, blue, so the order matters and
    // no half-written colour shows.
    port_write(dac_data_port, red);
    port_write(dac_data_port, green);
    port_write(dac_data_port, blue);
}

void set_brightness(std::uint8_t level)
{
    // 42 at level 32 gives 1344 / 63 = 21; level 63 gives the saved value back exactly.
    auto scaled = [level](std::uint8_t component) { return static_cast<std::uint8_t>(component * level / 63); };
    for (std::uint8_t i = 0; i < saved.size(); ++i) {
        const DacEntry& entry = saved[i];
        write_dac_entry(i, scaled(entry.red), scaled(entry.green), scaled(entry.blue));
    }
}

void fade_in(int step_ms)
{
    for (int level = 0; level <= 63; ++level) {
        set_brightness(static_cast<std::uint8_t>(level));
        console_delay(step_ms);
    }
}

void fade_out(int step_ms)
{
    // Saved first, as each step below scales these values; a second fade_out in a row would save
    // black.
    for (std::uint8_t i = 0; i < saved.size(); ++i)
        saved[i] = read_dac_entry(i);
    for (int level = 63; level >= 0; --level) {
        set_brightness(static_cast<std::uint8_t>(level));
        console_delay(step_ms);
    }
}

const SavedPalette& saved_palette()
{
    return saved;
}
