// A device for tests of the console and the effects: keys are queued by the
// test, delays add up on a counter, and the end of the program is thrown as
// ProgramEnded instead of ending the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console_frame.h"

struct ProgramEnded {
    int exit_code = 0;
    std::string message_line;
};

// Starts the console afresh on the test device.
void start_test_console();
// Keys that arrive when the program next waits for one.
void type_keys(const std::vector<std::uint8_t>& codes);
void type_text(const std::string& text);
// Milliseconds of console_delay so far, and the bells rung.
long long test_delay_total_ms();
int test_bell_count();
// A Ctrl-Break arrives during the next delay.
void break_during_next_delay();
// Every frame the console presented since it started, in order.
const std::vector<ConsoleFrame>& test_presented_frames();
// The row's characters, as text; one cell's character and attribute.
std::string screen_row(int row);
std::uint8_t screen_character(int column, int row);
std::uint8_t screen_attribute(int column, int row);
