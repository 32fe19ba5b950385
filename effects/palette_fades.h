// Fades of the whole screen to black and back, on DAC registers 0..63.
#pragma once

#include <array>
#include <cstdint>

#include "console/console_frame.h"

using SavedPalette = std::array<DacEntry, 64>;

DacEntry read_dac_entry(std::uint8_t index);
void write_dac_entry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// Registers 0..63 to the saved colours scaled by level/63, truncated.
void set_brightness(std::uint8_t level);
void fade_in(int step_ms);
// Saves registers 0..63, then fades them to black.
void fade_out(int step_ms);

const SavedPalette& saved_palette();
