/*
 * Has ncurses draw recorded frames in a forked child on a pseudo-terminal, while the parent
 * collects the output from the other side. draw_session writes a marker after each frame, and
 * segment_sizes cuts the collected bytes at these markers, so sizes come back in drawing order.
 * The child hands back nothing but terminal output and its exit status; a failed start or a wrong
 * number of frames ends the benchmark.
 */
#include "bench/ncurses_frames.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Must stand before the include, so that curses.h declares cchar_t, setcchar and mvwadd_wch.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "console/code_page_437.h"
#include "terminal/colour_mode.h"

namespace {

// Written straight to the terminal after each frame; ncurses never sends an
// application program command, so it cannot occur in its output.
constexpr std::string_view frame_marker = "\x1b_vaqapp-frame\x1b\\";

[[noreturn]] void give_up(const char* why)
{
    std::fprintf(stderr, "bench: %s\n", why);
    std::exit(1);
}

int colour_256(const DacEntry& colour)
{
    return nearest_256_colour(rgb8_of(colour));
}

// With TERM=xterm-direct a colour number is the colour itself, 0xRRGGBB.
int colour_direct(const DacEntry& colour)
{
    const Rgb8 rgb = rgb8_of(colour);
    return (rgb.red << 16) | (rgb.green << 8) | rgb.blue;
}

// Set in the forked child, so the parent's copy stays false and a later child starts from 256
// colours.
bool direct_colours = false;

int colour_of(const DacEntry& colour)
{
    return direct_colours ? colour_direct(colour) : colour_256(colour);
}

void put_frame(const ConsoleFrame& frame)
{
    for (int row = 0; row < screen_rows; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            const auto cell = static_cast<std::size_t>(row * screen_columns + column);
            const std::uint8_t code = frame.cells[2 * cell];
            const Attribute attribute = frame.cells[2 * cell + 1];
            int pair = alloc_pair(colour_of(frame.palette.current[attribute & 15]),
                                  colour_of(frame.palette.current[(attribute >> 4) & 7]));
            const wchar_t text[2] = {static_cast<wchar_t>(code == 0 ? U' ' : cp437_to_unicode(code)), 0};
            cchar_t character{};
            // The pair number goes in through the last argument as an int; the short before it
            // could not hold large numbers.
            setcchar(&character, text, (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL, 0, &pair);
            mvwadd_wch(stdscr, row, column, &character);  // ERR at the last cell only: nowhere to move on to
        }
    }
    const bool shown = frame.cursor.shown();
    leaveok(stdscr, shown ? FALSE : TRUE);
    curs_set(shown ? 1 : 0);
    if (shown)
        wmove(stdscr, frame.cursor.row - 1, frame.cursor.column - 1);
    wnoutrefresh(stdscr);
    doupdate();
}

// One ncurses screen on the terminal, from its start to endwin.
void draw_session(int terminal_fd, const char* term, const ConsoleFrame* first, const ConsoleFrame* end)
{
    // The streams sit on duplicates, so that closing them leaves terminal_fd open for a second
    // session.
    FILE* out = fdopen(dup(terminal_fd), "w");
    FILE* in = fdopen(dup(terminal_fd), "r");
    SCREEN* screen = newterm(term, out, in);
    if (screen == nullptr)
        give_up("ncurses could not start on the pseudo-terminal");
    set_term(screen);
    start_color();
    use_default_colors();  // its best case: no colours restored after each update
    cbreak();
    noecho();
    nonl();
    for (const ConsoleFrame* frame = first; frame != end; ++frame) {
        put_frame(*frame);
        // Output still buffered in the stream must leave before the marker, which bypasses it;
        // otherwise those bytes would land in the next frame's segment.
        std::fflush(out);
        if (write(terminal_fd, frame_marker.data(), frame_marker.size()) < 0)
            give_up("the pseudo-terminal took no marker");
    }
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
}

// Bytes after the last marker are dropped, such as those of the last endwin. Output of 5 bytes,
// marker, 3 bytes, marker, 7 bytes gives 5 and 3.
std::vector<std::size_t> segment_sizes(std::string_view output)
{
    std::vector<std::size_t> sizes;
    for (std::size_t at = 0;;) {
        const std::size_t marker = output.find(frame_marker, at);
        if (marker == std::string_view::npos)
            return sizes;
        sizes.push_back(marker - at);
        at = marker + frame_marker.size();
    }
}

// Runs `draw` in a child on a fresh pseudo-terminal, TERM set to `term`,
// and returns what came out, cut at the frame markers.
template <typename Draw>
std::vector<std::size_t> frame_sizes_on_pseudo_terminal(const char* term, Draw draw)
{
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = screen_rows;
    size.ws_col = screen_columns;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        give_up("no pseudo-terminal for ncurses");
    const pid_t child = fork();
    if (child == 0) {
        close(master);
        setenv("TERM", term, 1);
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr)
            give_up("no C.UTF-8 locale for ncursesw");
        draw(slave);
        // Skips the exit handlers and stream flushing copied from the parent; figures still
        // waiting in its stdout buffer would be printed twice.
        _exit(0);
    }
    // While the parent held this end open, the reads below would not see the end of the child's
    // output.
    close(slave);
    std::string output;
    char buffer[65536];
    // Reads to the end before waitpid: a child with more output than the terminal buffers would
    // block, and both would wait for each other.
    for (ssize_t count = 0; (count = read(master, buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(count));
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        give_up("ncurses did not draw every frame");
    return segment_sizes(output);
}

}  // namespace

NcursesBytes ncurses_bytes(const std::vector<ConsoleFrame>& frames, std::size_t title_frame)
{
    // The first session draws the title alone, giving sizes[0]; the second draws the whole run,
    // hence one size more than there are frames.
    const std::vector<std::size_t> sizes = frame_sizes_on_pseudo_terminal("xterm-256color", [&](int terminal_fd) {
        draw_session(terminal_fd, "xterm-256color", &frames[title_frame], &frames[title_frame] + 1);
        draw_session(terminal_fd, "xterm-256color", frames.data(), frames.data() + frames.size());
    });
    if (sizes.size() != frames.size() + 1)
        give_up("the ncurses frames were not all found in its output");
    NcursesBytes bytes{};
    bytes.title_draw = sizes[0];
    bytes.per_frame.assign(sizes.begin() + 1, sizes.end());
    // The first frame of the second screen also carries the first's endwin.
    return bytes;
}

// first must be at least 1: the frame before it is drawn too, so that the first step is measured
// as a change, and that frame's own size is dropped.
std::vector<std::size_t> ncurses_direct_step_bytes(const std::vector<ConsoleFrame>& frames, std::size_t first,
                                                   std::size_t count)
{
    const std::vector<std::size_t> sizes = frame_sizes_on_pseudo_terminal("xterm-direct", [&](int terminal_fd) {
        direct_colours = true;
        draw_session(terminal_fd, "xterm-direct", &frames[first - 1], &frames[first] + count);
    });
    if (sizes.size() != count + 1)
        give_up("the ncurses frames in direct colour were not all found in its output");
    return {sizes.begin() + 1, sizes.end()};
}
