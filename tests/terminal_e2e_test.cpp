// The shipped vaqapp in a pseudo-terminal of 80x25, every byte it writes
// parsed by a real terminal emulator: what a person would see, cell by cell
// in 24-bit colour, plus the application file, the exit code, the terminal
// modes left behind and the keys left unread.
//
// The runs are real time (the fades and the key prompt take seconds), so
// each waits for what it expects to see with a generous deadline instead of
// sleeping.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "terminal_harness.h"

namespace {

constexpr int screen_wait_ms = 15000;  // a screen change takes about 5 s
constexpr int exit_wait_ms = 8000;

// The 16 text colours as the PC's default DAC shows them, 6-bit components
// scaled to 8 bits (42 -> 170, 21 -> 85, 63 -> 255).
Rgb pc_colour(int colour)
{
    static const Rgb colours[16] = {
        {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
        {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
        {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
    };
    return colours[colour & 15];
}

// Checks the cells from (column, row) against a text in one colour; a
// blank's foreground does not show, so only its background is checked.
// Empty when all match, else what differs.
std::string cells_difference(const TerminalSession& terminal, int column, int row, const std::vector<std::string>& glyphs,
                             const std::vector<int>& foregrounds, int background)
{
    std::string difference;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const int at = column + static_cast<int>(i);
        const CellView cell = terminal.cell(at, row);
        const std::string where = "(" + std::to_string(at) + "," + std::to_string(row) + ") ";
        const std::string shown = cell.glyph.empty() ? " " : cell.glyph;
        if (shown != glyphs[i])
            difference += where + "glyph '" + shown + "' not '" + glyphs[i] + "'; ";
        if (cell.background != pc_colour(background))
            difference += where + "background " + describe(cell.background) + " not " +
                          describe(pc_colour(background)) + "; ";
        if (glyphs[i] != " " && cell.foreground != pc_colour(foregrounds[i]))
            difference += where + "foreground " + describe(cell.foreground) + " not " +
                          describe(pc_colour(foregrounds[i])) + "; ";
    }
    return difference;
}

std::string plain_difference(const TerminalSession& terminal, int column, int row, const std::string& text,
                             int foreground, int background)
{
    std::vector<std::string> glyphs;
    for (char c : text)
        glyphs.emplace_back(1, c);
    return cells_difference(terminal, column, row, glyphs, std::vector<int>(text.size(), foreground), background);
}

// A text with caret colour codes ("^15s^09e"), ASCII only, as the cells it
// shows: each character in the colour of the last code before it.
std::string coded_difference(const TerminalSession& terminal, int column, int row, const std::string& coded,
                             int colour_before, int background)
{
    std::vector<std::string> glyphs;
    std::vector<int> foregrounds;
    int colour = colour_before;
    for (std::size_t i = 0; i < coded.size(); ++i) {
        if (coded[i] == '^' && i + 2 < coded.size() && std::isdigit(static_cast<unsigned char>(coded[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(coded[i + 2]))) {
            colour = (coded[i + 1] - '0') * 10 + (coded[i + 2] - '0');
            i += 2;
            continue;
        }
        glyphs.emplace_back(1, coded[i]);
        foregrounds.push_back(colour);
    }
    return cells_difference(terminal, column, row, glyphs, foregrounds, background);
}

const std::string menu_heading = "    ^15s^09e^01lect style of askee binzi^09t^15z!";
const std::string plain_prompt = "destroy your enter key  yek retne ruoy yortsed";

// The menu with entry `selection` highlighted, as it shows at full brightness.
std::string menu_difference(const TerminalSession& terminal, int selection)
{
    return coded_difference(terminal, 20, 5, menu_heading, 15, 0) +
           plain_difference(terminal, 31, 10, " nEWsKEWl aSKeE ", selection == 1 ? 9 : 15, selection == 1 ? 1 : 0) +
           plain_difference(terminal, 31, 11, " oLDsKEWl aSKeE ", selection == 2 ? 9 : 15, selection == 2 ? 1 : 0);
}

std::string cursor_text(std::pair<int, int> position)
{
    return "(" + std::to_string(position.first) + "," + std::to_string(position.second) + ")";
}

class VaqappTerminal : public ::testing::Test {
protected:
    void start(int columns = 80, int rows = 25)
    {
        TerminalOptions options{};
        options.columns = columns;
        options.rows = rows;
        options.working_directory = folder.path();
        options.environment = truecolour_xterm_environment();
        terminal = std::make_unique<TerminalSession>(options);
        terminal->start(VAQAPP_PATH);
        modes_before = terminal->slave_modes();
    }

    std::string screen() const { return "\n" + terminal->screen_text(); }

    // The title screen's key prompt has started: its plain line is shown.
    void wait_for_title_prompt()
    {
        ASSERT_TRUE(terminal->wait_for([&] { return terminal->text_at(16, 24, 46) == plain_prompt; }, screen_wait_ms))
            << "no key prompt on the title screen" << screen();
    }

    void wait_for_menu(int selection)
    {
        const bool shown =
            terminal->wait_for([&] { return menu_difference(*terminal, selection).empty(); }, screen_wait_ms);
        ASSERT_TRUE(shown) << menu_difference(*terminal, selection) << screen();
    }

    // From the start to the menu at full brightness, entry 1 highlighted.
    void reach_menu()
    {
        ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
        terminal->send("\r");
        ASSERT_NO_FATAL_FAILURE(wait_for_menu(1));
    }

    ExitStatus wait_exit()
    {
        const std::optional<ExitStatus> status = terminal->wait_exit(exit_wait_ms);
        if (!status) {
            ADD_FAILURE() << "vaqapp did not end" << screen();
            return ExitStatus{true, -1, 0};
        }
        return *status;
    }

    // What every end leaves behind: the modes as before, the cursor shown,
    // the colours back to the terminal's own.
    void expect_terminal_handed_back()
    {
        EXPECT_EQ(modes_difference(modes_before, terminal->slave_modes()), "");
        EXPECT_TRUE(terminal->cursor_visible()) << screen();
        EXPECT_TRUE(terminal->pen_colours_default()) << "colours not reset at the end";
    }

    TemporaryFolder folder;
    std::unique_ptr<TerminalSession> terminal;
    termios modes_before{};
};

// --- the harness itself, on a shell ---

TEST(TerminalHarness, ShowsColoursModesAndTheKeysLeftUnread)
{
    TemporaryFolder folder;
    TerminalOptions options{};
    options.working_directory = folder.path();
    options.environment = truecolour_xterm_environment();
    TerminalSession terminal(options);
    terminal.start("/bin/sh", {"-c",
                               "printf '\\033[38;2;85;85;255;48;2;0;0;170mblue\\033[0m\\r\\n'; stty -g; "
                               "stty -icanon -echo; printf 'ready'; dd bs=1 count=1 >/dev/null 2>&1; "
                               "stty icanon echo; exit 3"});
    ASSERT_TRUE(terminal.wait_for([&] { return terminal.screen_text().find("ready") != std::string::npos; }, 5000))
        << terminal.screen_text();
    EXPECT_EQ(terminal.text_at(1, 1, 4), "blue");
    EXPECT_EQ(terminal.cell(1, 1).foreground, (Rgb{85, 85, 255}));
    EXPECT_EQ(terminal.cell(4, 1).background, (Rgb{0, 0, 170}));
    EXPECT_TRUE(terminal.cell(5, 1).default_background);
    // stty -g prints the flags in hex, input flags first.
    const termios modes = terminal.slave_modes();
    char iflag[16] = {};
    std::snprintf(iflag, sizeof iflag, "%x:", static_cast<unsigned>(modes.c_iflag));
    EXPECT_EQ(terminal.row_text(2).rfind(iflag, 0), 0u) << terminal.row_text(2);
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);

    terminal.send("ab");
    const std::optional<ExitStatus> status = terminal.wait_exit(5000);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_code(), 3);
    EXPECT_NE(terminal.slave_modes().c_lflag & ICANON, 0u);
    EXPECT_EQ(terminal.read_unread_input(), "b");
}

}  // namespace
