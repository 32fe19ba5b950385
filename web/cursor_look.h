// The hardware cursor as the VGA shows it in 80x25 text mode: which scan
// lines of the 16-line cell a cursor shape lights, and its blinking.
#pragma once

#include <cstdint>

// Scan lines first..last of a cell, 0 the top; none when last < first.
struct CursorLines {
    int first = 0;
    int last = -1;
    bool none() const { return last < first; }
    friend bool operator==(const CursorLines&, const CursorLines&) = default;
};

// The lines a shape set through the BIOS (start and end line, as the video
// service's function 01h takes them) lights. The BIOS takes a shape within
// 0..7 as meant for the 8-line cell of the colour adapter before the VGA
// and fits it to the 16-line cell: a thin cursor at the bottom stays at the
// bottom (6, 7, the start-up shape, lights 13 and 14), a tall one grows to
// the cell's foot, one in the top half stays as it is. Start bits 5 and 6
// set (as in 26h) hide the cursor.
CursorLines cursor_scan_lines(std::uint8_t start_line, std::uint8_t end_line);

// The VGA's frame in 80x25 text mode: 449 lines of 900 dots at 28.322 MHz,
// a little over 70 frames a second.
inline constexpr double vga_frame_ms = 449.0 * 900.0 / 28'322.0;
// The cursor is lit for 16 frames, then dark for 16.
inline constexpr double cursor_blink_phase_ms = 16 * vga_frame_ms;

// Whether the cursor is lit `elapsed_ms` after the screen started; it
// starts lit.
bool cursor_blink_lit(double elapsed_ms);
// How long from `elapsed_ms` until the cursor next lights or goes dark.
double ms_until_blink_change(double elapsed_ms);
