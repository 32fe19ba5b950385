#include "console/vga_dac.h"

#include <array>

namespace {

std::array<DacEntry, 256> registers{};
int read_index = 0;
int write_index = 0;
int read_component = 0;  // 0 red, 1 green, 2 blue
int write_component = 0;
DacEntry write_latch{};  // a register takes its new colour once blue is written

// The 64 colours of the text modes: each register index is rgbRGB, the low
// three bits two thirds of a component, the high three one third.
DacEntry text_mode_colour(int index)
{
    auto component = [index](int high_bit, int low_bit) {
        return static_cast<std::uint8_t>(((index >> high_bit) & 1) * 42 + ((index >> low_bit) & 1) * 21);
    };
    return {component(2, 5), component(1, 4), component(0, 3)};
}

std::uint8_t& component_of(DacEntry& colour, int component)
{
    return component == 0 ? colour.red : component == 1 ? colour.green : colour.blue;
}

}  // namespace

DacEntry dac_default_colour(int index)
{
    // The text modes load registers 0..63; the others stay black.
    return index >= 0 && index < 64 ? text_mode_colour(index) : DacEntry{};
}

void dac_power_on()
{
    for (int i = 0; i < 256; ++i)
        registers[i] = dac_default_colour(i);
    read_index = write_index = read_component = write_component = 0;
}

void dac_restore_text_colours()
{
    for (int i = 0; i < 64; ++i)
        registers[i] = dac_default_colour(i);
}

DacEntry dac_register(int index)
{
    return registers[static_cast<std::size_t>(index & 0xFF)];
}

int dac_register_of_colour(int colour)
{
    colour &= 15;
    if (colour == 6)
        return 20;
    return colour >= 8 ? colour + 48 : colour;
}

void port_write(std::uint16_t port, std::uint8_t value)
{
    switch (port) {
    case dac_read_index_port:
        read_index = value;
        read_component = 0;
        break;
    case dac_write_index_port:
        write_index = value;
        write_component = 0;
        break;
    case dac_data_port:
        component_of(write_latch, write_component) = value & 0x3F;
        if (++write_component == 3) {
            registers[static_cast<std::size_t>(write_index)] = write_latch;
            write_index = (write_index + 1) & 0xFF;
            write_component = 0;
        }
        break;
    default:
        break;
    }
}

std::uint8_t port_read(std::uint16_t port)
{
    if (port != dac_data_port)
        return 0xFF;
    std::uint8_t value = component_of(registers[static_cast<std::size_t>(read_index)], read_component);
    if (++read_component == 3) {
        read_index = (read_index + 1) & 0xFF;
        read_component = 0;
    }
    return value;
}
