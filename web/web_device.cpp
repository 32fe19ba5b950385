// The browser device: the emulated screen on the page's canvas and the
// page's keys as PC key codes. Every call between the program and the page
// is in this file; the page's side of them is page.js.
//
// The program keeps its one thread: a delay or a wait for a key suspends it
// (Asyncify) until the page's clock or a key wakes it, and the page runs in
// between. Keys the page takes go into the console's keyboard queue at once,
// so keys typed during a fade wait there, in order.
//
// The page is also handed the screen's text, for screen readers, whenever
// the text of a frame or its cursor's place changes (never for a change of
// colour alone), with what is new in it to say and the line being typed.
//
// The page says when the screen has the focus, which is when keys come:
// without it the cursor shows hollow and steady.
#include <emscripten.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_device.h"
#include "console/delay_timeline.h"
#include "web/browser_keys.h"
#include "web/cursor_look.h"
#include "web/pc_font.h"
#include "web/screen_painter.h"
#include "web/screen_text.h"

// --- the page's side ---

/* clang-format off */  // JavaScript, laid out as JavaScript
EM_JS(double, page_now, (), { return Module.page.now(); });
EM_ASYNC_JS(void, page_sleep, (double ms), { await Module.page.sleep(ms); });
EM_ASYNC_JS(void, page_wait_for_input, (), { await Module.page.input(); });
// The pixels, and the rectangles of them that changed: x, y, width, height each.
EM_JS(void, page_show, (const void* pixels, int width, int height, const int* rectangles, int count), {
    Module.page.show(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4), width, height,
                     HEAP32.subarray(rectangles >> 2, (rectangles >> 2) + count * 4));
});
// The 25 rows of the screen's text (UTF-8, each of 80 characters, a line
// break after each), the marked runs (row, first, last column each), the
// pictures' labels (a line for each row, empty where none stands), the news
// to say (lines), the line being typed and the cursor's cell, 0-based,
// column -1 when hidden.
EM_JS(void, page_text, (const char* rows, const int* marked, int marked_count, const char* labels, const char* news,
                        const char* typed, int cursor_column, int cursor_row), {
    Module.page.text(UTF8ToString(rows), HEAP32.slice(marked >> 2, (marked >> 2) + marked_count * 3),
                     UTF8ToString(labels), UTF8ToString(news), UTF8ToString(typed), cursor_column, cursor_row);
});
EM_JS(void, page_started, (), { Module.page.started(); });
EM_JS(void, page_bell, (), { Module.page.bell(); });
EM_JS(void, page_finished, (int exit_code, const char* message_line), {
    Module.page.finished(exit_code, UTF8ToString(message_line));
});
// clang-format on

namespace {

ScreenPainter painter;
ConsoleFrame shown_frame{};                                  // the console as the last present showed it
using PageTime = std::chrono::duration<double, std::milli>;  // the page's clock, as page_now() gives it
DelayTimeline<PageTime> timeline;
ScreenText told_text{};  // the text the page was last handed
CursorState told_cursor{};
double started_ms = 0;  // the cursor blinks from here
bool cursor_lit = true;
bool focused = true;  // the page's screen has the focus
bool finished = false;

constexpr std::size_t key_text_size = 32;
char key_code_text[key_text_size] = {};  // KeyboardEvent.code and .key, written by the page
char key_name_text[key_text_size] = {};

// The modifiers of a keydown, as the page packs them.
constexpr int shift_bit = 1;
constexpr int ctrl_bit = 2;
constexpr int alt_bit = 4;
constexpr int meta_bit = 8;
constexpr int alt_graph_bit = 16;

void show(bool lit)
{
    cursor_lit = lit;
    painter_paint(painter, shown_frame, lit, focused);
    int rectangles[screen_rows * 4] = {};
    int count = 0;
    for (int row = 0; row < screen_rows; ++row) {
        const RowDamage& damage = painter.damage[static_cast<std::size_t>(row)];
        if (damage.none())
            continue;
        int* rectangle = &rectangles[count++ * 4];
        rectangle[0] = damage.first * cell_width;
        rectangle[1] = row * cell_height;
        rectangle[2] = (damage.last - damage.first + 1) * cell_width;
        rectangle[3] = cell_height;
    }
    if (count > 0)
        page_show(painter.pixels.data(), screen_width, screen_height, rectangles, count);
}

// The screen's text to the page, when it or the cursor's place changed.
void tell_text(const ConsoleFrame& frame)
{
    ScreenText text = screen_text_of(frame);
    if (text == told_text && frame.cursor == told_cursor)
        return;
    std::string rows;
    for (int row = 0; row < screen_rows; ++row)
        rows += row_text(text, row) + "\n";
    std::string news;
    for (const std::string& line : news_of(told_text, text))
        news += line + "\n";
    std::vector<int> marked;
    for (const MarkedRun& run : text.marked)
        marked.insert(marked.end(), {run.row, run.first, run.last});
    std::array<std::string, screen_rows> label_rows;
    for (const PictureLabel& label : text.labels)
        label_rows[static_cast<std::size_t>(label.row)] = std::string(label_of(label.picture));
    std::string labels;
    for (const std::string& label : label_rows)
        labels += label + "\n";
    const int cursor_column = frame.cursor.shown() ? frame.cursor.column - 1 : -1;
    page_text(rows.c_str(), marked.data(), static_cast<int>(text.marked.size()), labels.c_str(), news.c_str(),
              typed_text(text).c_str(), cursor_column, frame.cursor.row - 1);
    told_text = std::move(text);
    told_cursor = frame.cursor;
}

// The codes of a key the page takes into the keyboard queue; false for none.
bool take(const PcKeyPress& press)
{
    if (press.outcome == KeyOutcome::ctrl_break)
        console_note_break();
    for (std::uint8_t i = 0; i < press.count; ++i)
        console_push_key(press.codes[i]);
    return press.outcome != KeyOutcome::left_to_browser;
}

bool lit_now()
{
    return cursor_blink_lit(page_now() - started_ms);
}

}  // namespace

// --- called by the page ---

extern "C" {

EMSCRIPTEN_KEEPALIVE char* web_key_code_text()
{
    return key_code_text;
}

EMSCRIPTEN_KEEPALIVE char* web_key_name_text()
{
    return key_name_text;
}

// A keydown whose code and key the page has just written; true when the
// program takes it, so that the browser must not act on it.
EMSCRIPTEN_KEEPALIVE int web_key_down(int modifiers)
{
    if (finished)
        return 0;
    BrowserKey key;
    key.code = std::string_view(key_code_text, strnlen(key_code_text, key_text_size));
    key.key = std::string_view(key_name_text, strnlen(key_name_text, key_text_size));
    key.shift = (modifiers & shift_bit) != 0;
    key.ctrl = (modifiers & ctrl_bit) != 0;
    key.alt = (modifiers & alt_bit) != 0;
    key.meta = (modifiers & meta_bit) != 0;
    key.alt_graph = (modifiers & alt_graph_bit) != 0;
    return take(page_key_press(key));
}

// One character of text the page was given (an on-screen keyboard's, an
// input method's, a paste), as a Unicode code point; true when it types.
EMSCRIPTEN_KEEPALIVE int web_typed(int character)
{
    if (finished || character < 0)
        return 0;
    return take(typed_character_press(static_cast<char32_t>(character)));
}

// The screen has the focus, or has lost it.
EMSCRIPTEN_KEEPALIVE void web_focus(int has_focus)
{
    focused = has_focus != 0;
    if (!finished)
        show(cursor_lit);
}

EMSCRIPTEN_KEEPALIVE void web_ctrl_break()
{
    if (!finished)
        console_note_break();
}

// The cursor lit or dark as its blinking has it now; returns how long until
// it changes, or -1 once the program has ended.
EMSCRIPTEN_KEEPALIVE double web_blink()
{
    if (finished)
        return -1;
    const double elapsed_ms = page_now() - started_ms;
    const bool lit = cursor_blink_lit(elapsed_ms);
    if (lit != cursor_lit)
        show(lit);
    return ms_until_blink_change(elapsed_ms);
}

}  // extern "C"

// --- the device ---

void device_start(int, char**, const ConsoleFrame& frame)
{
    painter_start(painter, pc_font);
    started_ms = page_now();
    shown_frame = frame;
    show(true);
    tell_text(frame);
    page_started();
}

void device_present(const ConsoleFrame& frame)
{
    shown_frame = frame;
    show(lit_now());
    tell_text(frame);
}

bool device_key_available()
{
    return false;  // every key the page takes is in the console's queue at once
}

void device_fetch_key()
{
    timeline_stop(timeline);  // waiting for a person: the next delay starts afresh
    while (console_waiting_keys().empty() && !console_break_noted())
        page_wait_for_input();
}

void device_delay(int delay_ms)
{
    const double deadline_ms = timeline_deadline(timeline, PageTime(page_now()), delay_ms).count();
    for (double now_ms = page_now(); now_ms < deadline_ms; now_ms = page_now())
        page_sleep(deadline_ms - now_ms);
}

void device_bell(const ConsoleFrame& frame)
{
    shown_frame = frame;
    show(lit_now());  // what was written before the bell shows before it rings
    tell_text(frame);
    page_bell();
}

void device_discard_input() {}

// The page's files are in memory and always have room: the write made
// again goes through. (Not waiting here also keeps Asyncify out of the
// file's writing.)
void device_wait_until_file_takes_more(const ProgramFile&) {}

// The last screen stays on the canvas, the cursor lit where the program
// left it; the page says how the program ended.
void device_finish(const ConsoleFrame& frame, int exit_code, std::string_view message_line)
{
    shown_frame = frame;
    show(true);
    tell_text(frame);
    finished = true;
    page_finished(exit_code, std::string(message_line).c_str());
    std::exit(exit_code);
}
