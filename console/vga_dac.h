// The colour hardware the text screen shows through: 256 DAC registers of
// 6-bit red, green and blue, reached through ports 3C7h (read index),
// 3C8h (write index) and 3C9h (data, red then green then blue, the index
// moving on after blue), and the attribute controller's mapping of the 16
// text colours to registers.
#pragma once

#include <cstdint>

#include "console/console_frame.h"

inline constexpr std::uint16_t dac_read_index_port = 0x3C7;
inline constexpr std::uint16_t dac_write_index_port = 0x3C8;
inline constexpr std::uint16_t dac_data_port = 0x3C9;

void port_write(std::uint16_t port, std::uint8_t value);
std::uint8_t port_read(std::uint16_t port);

// All 256 registers to the colours of 80x25 colour text mode, indices reset.
void dac_power_on();
// Registers 0..63 back to those colours.
void dac_restore_text_colours();

DacEntry dac_register(int index);
DacEntry dac_default_colour(int index);
int dac_register_of_colour(int colour);  // 6 -> 20, 8..15 -> 56..63
