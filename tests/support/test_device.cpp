/*
 * Stands in for the console's device in tests, without a screen, keyboard or clock. Tests queue
 * keys, which device_fetch_key pushes to the console, and read back the frames, delays and bells
 * recorded on the way. The state is shared by the whole process, so start_test_console has to run
 * before each test that counts on a fresh one.
 */
#include "tests/support/test_device.h"

#include <poll.h>

#include <deque>

#include "console/console_device.h"
#include "console/text_console.h"

namespace {

std::deque<std::uint8_t> typed;
long long delay_total_ms = 0;
int bell_count = 0;
bool break_at_delay = false;
std::vector<ConsoleFrame> presented;

}  // namespace

void start_test_console()
{
    typed.clear();
    delay_total_ms = 0;
    bell_count = 0;
    break_at_delay = false;
    presented.clear();
    // Comes after the clearing, so that whatever the start itself records is kept.
    console_start(0, nullptr);
}

void type_keys(const std::vector<std::uint8_t>& codes)
{
    typed.insert(typed.end(), codes.begin(), codes.end());
}

void type_text(const std::string& text)
{
    for (char character : text)
        typed.push_back(static_cast<std::uint8_t>(character));
}

long long test_delay_total_ms()
{
    return delay_total_ms;
}

int test_bell_count()
{
    return bell_count;
}

const std::vector<ConsoleFrame>& test_presented_frames()
{
    return presented;
}

void break_during_next_delay()
{
    break_at_delay = true;
}

namespace {

std::size_t cell_offset(int column, int row)
{
    // Columns and rows count from 1, and a cell is two bytes, character then attribute. With 80
    // columns, column 3 of row 2 is at (80 + 2) * 2 = 164.
    return static_cast<std::size_t>(((row - 1) * screen_columns + column - 1) * 2);
}

}  // namespace

std::string screen_row(int row)
{
    std::string text;
    for (int column = 1; column <= screen_columns; ++column)
        text += static_cast<char>(screen_character(column, row));
    return text;
}

std::uint8_t screen_character(int column, int row)
{
    return console_cells[cell_offset(column, row)];
}

std::uint8_t screen_attribute(int column, int row)
{
    return console_cells[cell_offset(column, row) + 1];
}

void device_start(int, char**, const ConsoleFrame&) {}
void device_present(const ConsoleFrame& frame)
{
    presented.push_back(frame);
}

bool device_key_available()
{
    return !typed.empty();
}

// Hands over everything typed; with nothing typed the program would wait
// for ever, which a test reports as an end with exit code -1.
void device_fetch_key()
{
    if (typed.empty())
        throw ProgramEnded{-1, "waited for a key that never came"};
    while (!typed.empty()) {
        console_push_key(typed.front());
        typed.pop_front();
    }
}

void device_delay(int delay_ms)
{
    // The time is only added up, so tests do not wait.
    delay_total_ms += delay_ms;
    if (break_at_delay) {
        // One request gives one break; later delays pass undisturbed.
        break_at_delay = false;
        console_note_break();
    }
}

void device_bell(const ConsoleFrame&)
{
    ++bell_count;
}

void device_discard_input()
{
    typed.clear();
}

// The program's file has no room now: waits until it has, as a blocking
// write would.
void device_wait_until_file_takes_more(const ProgramFile& file)
{
    pollfd room{file.system_handle, POLLOUT, 0};
    poll(&room, 1, -1);
}

void device_finish(const ConsoleFrame&, int exit_code, std::string_view message_line)
{
    // The message is copied, since the exception may outlive the text the view points to.
    throw ProgramEnded{exit_code, std::string(message_line)};
}
