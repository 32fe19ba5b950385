#include "console/text_console.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <deque>

#include "console/console_device.h"
#include "console/pc_keyboard.h"
#include "console/vga_dac.h"

ScreenImage console_cells{};

namespace {

// Once a line holds this many characters, console_read_line drops further ones without echo.
constexpr std::size_t line_limit = 126;

CursorState cursor{};
Attribute attribute = 0x07;
PictureMarks pictures{};
int typed_length = 0;  // of the line console_read_line is reading
std::deque<std::uint8_t> keyboard_queue;
// The type a signal handler may write: console_note_break sets nothing but this, and act_on_break
// does the work later.
volatile std::sig_atomic_t break_noted = 0;

std::size_t cell_offset(int column, int row)
{
    // Columns and rows count from 1 and a cell takes two bytes, character then attribute: column
    // 80 of row 25 gives (24 * 80 + 79) * 2 = 3998, with its attribute at 3999.
    return static_cast<std::size_t>(((row - 1) * screen_columns + (column - 1)) * 2);
}

void scroll_up()
{
    constexpr std::size_t row_bytes = screen_columns * 2;
    std::copy(console_cells.begin() + row_bytes, console_cells.end(), console_cells.begin());
    for (std::size_t i = console_cells.size() - row_bytes; i < console_cells.size(); i += 2) {
        console_cells[i] = ' ';
        console_cells[i + 1] = attribute;
    }
    std::copy(pictures.begin() + screen_columns, pictures.end(), pictures.begin());
    std::fill(pictures.end() - screen_columns, pictures.end(), Picture::none);
}

void line_feed()
{
    // The column stays as it is, so a line end needs "\r\n"; at the bottom the text moves up
    // instead of the cursor going down.
    if (++cursor.row > screen_rows) {
        scroll_up();
        cursor.row = screen_rows;
    }
}

void put_character(std::uint8_t character)
{
    switch (character) {
    case 7:
        device_bell(console_frame());
        return;
    case 8:
        if (cursor.column > 1)
            --cursor.column;
        return;
    case 10:
        line_feed();
        return;
    case 13:
        cursor.column = 1;
        return;
    default:
        break;
    }
    const std::size_t at = cell_offset(cursor.column, cursor.row);
    // A write that leaves a cell looking as it did (a text that ends on a
    // picture's edge, drawing it again) leaves it the picture's.
    if (console_cells[at] != character || console_cells[at + 1] != attribute)
        pictures[at / 2] = Picture::none;
    console_cells[at] = character;
    console_cells[at + 1] = attribute;
    if (++cursor.column > screen_columns) {
        cursor.column = 1;
        line_feed();
    }
}

void put_text(std::string_view text)
{
    for (char character : text)
        put_character(static_cast<std::uint8_t>(character));
}

// A noted Ctrl-Break ends the program: waiting keys go, "^C" and a line end
// are written at the cursor.
void act_on_break()
{
    if (!break_noted)
        return;
    keyboard_queue.clear();
    device_discard_input();
    // put_text, not console_write: that would call act_on_break again with the flag still set, and
    // so on without end.
    put_text("^C\r\n");
    console_end(255);
}

// The colours back at full brightness and the cursor shown, so the screen
// left behind stays readable after a break during a fade or a key prompt.
void restore_screen_for_exit()
{
    typed_length = 0;  // a line being read when the program ended is read no more
    dac_restore_text_colours();
    if (!cursor.shown()) {
        cursor.start_line = 5;
        cursor.end_line = 6;
    }
}

}  // namespace

void console_start(int argc, char** argv)
{
    console_cells.fill(0);
    for (std::size_t i = 0; i < console_cells.size(); i += 2) {
        console_cells[i] = ' ';
        console_cells[i + 1] = 0x07;
    }
    pictures.fill(Picture::none);
    typed_length = 0;
    cursor = CursorState{};
    attribute = console_cells[cell_offset(cursor.column, cursor.row) + 1] & 0x7F;
    keyboard_queue.clear();
    break_noted = 0;
    dac_power_on();
    device_start(argc, argv, console_frame());
}

void console_goto(int column, int row)
{
    if (column < 1 || column > screen_columns || row < 1 || row > screen_rows)
        return;
    cursor.column = column;
    cursor.row = row;
}

void console_set_foreground(Colour colour)
{
    // Keeps the background and clears bit 7: 17h with colour 14 becomes 1Eh.
    attribute = static_cast<Attribute>((attribute & 0x70) | (colour & 0x0F));
}

void console_set_background(Colour colour)
{
    // Bit 7 and the foreground stay: 1Eh with colour 4 becomes 4Eh.
    attribute = static_cast<Attribute>((attribute & 0x8F) | ((colour & 0x07) << 4));
}

void console_clear()
{
    for (std::size_t i = 0; i < console_cells.size(); i += 2) {
        console_cells[i] = ' ';
        console_cells[i + 1] = attribute;
    }
    pictures.fill(Picture::none);
    cursor.column = 1;
    cursor.row = 1;
}

void console_mark_picture(Picture picture)
{
    pictures.fill(picture);
}

void console_write(std::string_view text)
{
    put_text(text);
    act_on_break();
}

void console_write_line(std::string_view text)
{
    put_text(text);
    put_text("\r\n");
    act_on_break();
}

std::string console_read_line()
{
    std::string line;
    for (;;) {
        typed_length = static_cast<int>(line.size());
        const std::uint8_t key = console_read_key();
        typed_length = 0;
        if (key == code::enter) {
            console_write("\r\n");
            return line;
        }
        if (key == 0) {
            console_read_key();  // the scan code of a key without a character
        } else if (key == code::backspace || key == code::esc) {
            // Backspace takes back one character, Esc the whole line.
            do {
                if (line.empty())
                    break;
                line.pop_back();
                console_write("\b \b");
            } while (key == code::esc);
        } else if (key < 32 || key == code::ctrl_backspace) {
            // Other control codes are neither echoed nor kept, so a line can
            // never carry a line break into a file written from it.
        } else if (line.size() < line_limit) {
            line.push_back(static_cast<char>(key));
            console_write(line.substr(line.size() - 1));
        }
    }
}

bool console_key_waiting()
{
    device_present(console_frame());
    return !keyboard_queue.empty() || device_key_available();
}

std::uint8_t console_read_key()
{
    device_present(console_frame());
    while (keyboard_queue.empty() && !break_noted)
        device_fetch_key();
    // Has to stand before front(): the wait also ends on a break with the queue empty, and
    // act_on_break does not return then. A break also goes ahead of keys already queued.
    act_on_break();
    const std::uint8_t key = keyboard_queue.front();
    keyboard_queue.pop_front();
    return key;
}

void console_delay(int delay_ms)
{
    device_present(console_frame());
    device_delay(delay_ms);
}

void console_set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line)
{
    cursor.start_line = start_line;
    cursor.end_line = end_line;
}

void console_act_on_signals()
{
    device_present(console_frame());  // a device acts on its signals before it shows a frame
}

void console_wait_until_file_takes_more(const ProgramFile& file)
{
    device_present(console_frame());
    device_wait_until_file_takes_more(file);
}

void fatal_io_error(int code, std::string_view location)
{
    char line[160] = {};
    // The precision is needed because a string_view need not end in a null. Code 5 is written as
    // 005, and a text too long for the buffer is cut at 159 characters.
    std::snprintf(line, sizeof line, "Runtime error %03d at %.*s.", code, static_cast<int>(location.size()),
                  location.data());
    restore_screen_for_exit();
    device_finish(console_frame(), code, line);
}

void console_end(int exit_code)
{
    restore_screen_for_exit();
    device_finish(console_frame(), exit_code, {});
}

ConsoleFrame console_frame()
{
    ConsoleFrame frame{};
    frame.cells = console_cells;
    for (int c = 0; c < 16; ++c) {
        frame.palette.current[static_cast<std::size_t>(c)] = dac_register(dac_register_of_colour(c));
        frame.palette.start_up[static_cast<std::size_t>(c)] = dac_default_colour(dac_register_of_colour(c));
    }
    frame.cursor = cursor;
    frame.attribute = attribute;
    for (int i = 0; i < text_register_count; ++i)
        frame.registers[static_cast<std::size_t>(i)] = dac_register(i);
    frame.pictures = pictures;
    frame.typed_length = typed_length;
    return frame;
}

CursorState console_cursor()
{
    return cursor;
}

Attribute console_attribute()
{
    return attribute;
}

void console_push_key(std::uint8_t code)
{
    keyboard_queue.push_back(code);
}

std::vector<std::uint8_t> console_waiting_keys()
{
    return {keyboard_queue.begin(), keyboard_queue.end()};
}

void console_note_break()
{
    break_noted = 1;
}

bool console_break_noted()
{
    return break_noted != 0;
}
