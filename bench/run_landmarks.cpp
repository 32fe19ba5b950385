/*
 * Supplies the keys for the recorded run and finds in its frames the ones that get measured. The
 * search goes forward in the order title, prompt sweep, fade-out, menu switch, echo, each starting
 * from where an earlier one was found. Finds are checked against neighbouring frames, and a
 * mismatch ends the benchmark rather than yielding a wrong index.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/recorded_run.h"
#include "effects/screen_images.h"

namespace {

constexpr std::uint8_t key_enter = 13;
constexpr std::uint8_t scan_up = 72;
constexpr Attribute highlighted = 0x19;  // light blue on blue
constexpr int prompt_row = 24;
constexpr int prompt_frames = 37;
constexpr int fade_steps = 64;

// Column and row count from 1, and a cell is a character byte followed by its attribute. With 80
// columns, (31, 11) gives (800 + 30) * 2 = 1660, its attribute at 1661.
std::size_t offset_of(int column, int row)
{
    return static_cast<std::size_t>(((row - 1) * screen_columns + column - 1) * 2);
}

[[noreturn]] void landmark_missing(const char* what)
{
    std::fprintf(stderr, "bench: the recorded run shows no %s\n", what);
    std::exit(1);
}

bool differs_only_in_row(const ScreenImage& a, const ScreenImage& b, int row)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int cell_row = static_cast<int>(i / 2 / screen_columns) + 1;
        if (cell_row != row && a[i] != b[i])
            return false;
    }
    return true;
}

// No match gives frames.size(), which callers must rule out before indexing.
std::size_t first_frame(const std::vector<ConsoleFrame>& frames, std::size_t from, auto matches)
{
    for (std::size_t i = from; i < frames.size(); ++i)
        if (matches(frames[i]))
            return i;
    return frames.size();
}

}  // namespace

int brightness_of(const ConsoleFrame& frame)
{
    return frame.palette.current[15].red;
}

// A 0 announces a scan code in the next byte, so each Up takes two entries.
std::vector<std::uint8_t> landmark_run_keys()
{
    // Up moves the highlight to old school, Up again back to new school.
    std::vector<std::uint8_t> keys = {'x', key_enter, 0, scan_up, 0, scan_up, key_enter};
    for (int answer = 0; answer < 10; ++answer) {
        keys.push_back('a');
        keys.push_back(key_enter);
    }
    keys.push_back('x');  // ends the closing prompt
    return keys;
}

RunLandmarks find_landmarks(const std::vector<ConsoleFrame>& frames)
{
    RunLandmarks marks{};
    marks.title = first_frame(frames, 0, [](const ConsoleFrame& frame) {
        return frame.cells == title_image && brightness_of(frame) == 63;
    });
    if (marks.title + prompt_frames >= frames.size())
        landmark_missing("title picture at full brightness before its prompt");
    marks.first_prompt_frame = marks.title + 1;
    for (int k = 0; k < prompt_frames; ++k)
        if (!differs_only_in_row(frames[marks.title + static_cast<std::size_t>(k) + 1].cells, title_image, prompt_row))
            landmark_missing("key prompt sweep over the title picture");

    const std::size_t dimmer = first_frame(frames, marks.first_prompt_frame + prompt_frames,
                                           [](const ConsoleFrame& frame) { return brightness_of(frame) == 62; });
    // dimmer is the first frame at 62, so the frame before it, still at 63, opens the fade. The 64
    // steps then run from 63 down to 0.
    marks.fade_out_first = dimmer - 1;
    if (dimmer + fade_steps > frames.size())
        landmark_missing("fade-out after the title screen");
    for (int step = 0; step < fade_steps; ++step)
        if (brightness_of(frames[marks.fade_out_first + static_cast<std::size_t>(step)]) != 63 - step)
            landmark_missing("fade-out of 64 steps after the title screen");

    marks.menu_switch = first_frame(frames, dimmer, [](const ConsoleFrame& frame) {
        return frame.cells[offset_of(31, 11) + 1] == highlighted && brightness_of(frame) == 63;
    });
    // The size is tested first, since the index is out of range when nothing matched. The frame
    // before must highlight row 10, which makes this the move itself and not a menu first drawn
    // that way.
    if (marks.menu_switch >= frames.size() || frames[marks.menu_switch - 1].cells[offset_of(31, 10) + 1] != highlighted)
        landmark_missing("switch of the menu's highlight");

    marks.echo = first_frame(frames, marks.menu_switch, [](const ConsoleFrame& frame) {
        return frame.cells[offset_of(22, 24)] == 'a' && brightness_of(frame) == 63;
    });
    if (marks.echo >= frames.size() || frames[marks.echo - 1].cells[offset_of(22, 24)] != ' ')
        landmark_missing("echo of a typed answer");
    return marks;
}
