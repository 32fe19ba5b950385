// The shipped vaqapp as a board's door in SyncTERM: a pseudo-terminal of
// 80x25 (SyncTERM without its status line) in front of a CTerm-like
// terminal (TerminalAnswers::cterm_like), with TERM as SyncTERM's telnet
// says it and no locale, as under telnetd. CTerm's screen is code page 437:
// every glyph must come as its code, the same picture as an xterm shows;
// no OSC may end with BEL (CTerm rings it), no row may be drawn to the last
// column with autowrap on (CTerm then scrolls), palette mode must follow
// from CTerm's rgb: answers and its device attributes, and the palette and
// autowrap must be given back. Keys come as a board's terminal sends them:
// code page 437 (é is 0x82), Enter as CR, CR LF or CR NUL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/expected_application.h"
#include "tests/terminal_harness.h"
#include "tests/terminal_screen_checks.h"
#include "tests/vaqapp_terminal.h"

namespace {

// The environment of a session under telnetd: TERM from the caller's
// telnet, no LANG nor LC_*.
std::vector<std::string> board_environment(const std::string& term)
{
    std::vector<std::string> environment = {"TERM=" + term};
    for (const char* name : {"PATH", "HOME"}) {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

// The first dozen of grid_difference's cells, and how many there are.
std::string first_cells(const std::string& difference)
{
    std::size_t cut = 0;
    int cells = 0;
    for (std::size_t at = difference.find("; "); at != std::string::npos; at = difference.find("; ", at + 2))
        cut = ++cells <= 12 ? at + 2 : cut;
    return cells == 0 ? "" : std::to_string(cells) + " cells differ: " + difference.substr(0, cut) + "...";
}

// The key prompt's text on row 24, whose colours sweep: left out where
// screens are compared.
constexpr int prompt_row = 24;
constexpr int prompt_first = 16;
constexpr int prompt_last = 61;

class BoardTerminal : public VaqappTerminal {
protected:
    void start_in_cterm(const std::string& term)
    {
        TerminalOptions options{};
        options.answers = TerminalAnswers::cterm_like;
        options.environment = board_environment(term);
        start(options);
    }

    // The title screen at its prompt as a 24-bit xterm shows it, the same
    // program in a folder of its own.
    static GlyphGrid title_in_an_xterm()
    {
        TemporaryFolder xterm_folder{"e2e-xterm"};
        TerminalOptions options{};
        options.working_directory = xterm_folder.path();
        options.environment = truecolour_xterm_environment();
        options.answers = TerminalAnswers::palette;
        PtyTerminal xterm(options);
        xterm.start(VAQAPP_PATH);
        const bool shown = xterm.wait_for([&] { return xterm.text_at(16, 24, 46) == plain_prompt; }, screen_wait_ms);
        EXPECT_TRUE(shown) << "no key prompt in the xterm\n" << xterm.screen_text();
        return glyph_grid(xterm);
    }

    // What CTerm must never be sent, so far: an OSC ended by BEL, a glyph in
    // the last column with autowrap on, a request for a size (CTerm's own
    // private sequence of 24-bit colour there).
    void expect_nothing_cterm_mistakes()
    {
        EXPECT_EQ(terminal->strings_ended_by_bell(), 0) << "OSC strings ended by BEL, each rung";
        EXPECT_EQ(terminal->last_column_wraps(), 0) << "glyphs in column 80 with autowrap on" << screen();
        for (const std::string& sequence : terminal->sequences())
            EXPECT_FALSE(sequence.rfind("CSI 8;", 0) == 0 && sequence.back() == 't') << sequence;
    }

    // Palette mode at full brightness: the program has set palette entries,
    // and a glyph of the title shows in the PC's colour, not CTerm's own.
    void expect_palette_mode()
    {
        EXPECT_FALSE(terminal->palette_changes().empty()) << "no OSC 4 set: 16 colours only";
        const ReferenceCell glyph = find_title_glyph(*terminal);
        ASSERT_NE(glyph.row, 0) << "no title picture" << screen();
        bool a_pc_colour = false;
        for (int colour = 1; colour < 16; ++colour)
            a_pc_colour = a_pc_colour || glyph.colour == pc_colour(colour);
        EXPECT_TRUE(a_pc_colour) << "the glyph at (" << glyph.column << "," << glyph.row << ") is "
                                 << describe(glyph.colour);
    }

    // Every end: the modes as before, autowrap on again, CTerm's own
    // palette back.
    void expect_cterm_handed_back()
    {
        expect_terminal_handed_back();
        EXPECT_TRUE(terminal->autowrap()) << "autowrap not on again";
        for (int entry = 0; entry < 16; ++entry)
            EXPECT_EQ(terminal->palette_entry(entry), terminal->default_palette_entry(entry)) << "entry " << entry;
    }
};

// --- the title, as the board's terminal is named, or by its answer alone ---

class BoardTitle : public BoardTerminal, public ::testing::WithParamInterface<const char*> {};

// SyncTERM's own TERM, those a board's door is given (ansi-bbs, Synchronet's
// pc3), and one that says nothing of code page 437, where CTerm's device
// attributes tell.
INSTANTIATE_TEST_SUITE_P(Terms, BoardTitle, ::testing::Values("syncterm", "ansi-bbs", "pc3", "vt100"));

TEST_P(BoardTitle, IsTheXtermsPictureInCodePage437InPaletteMode)
{
    const GlyphGrid xterm = title_in_an_xterm();
    start_in_cterm(GetParam());
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
    EXPECT_EQ(first_cells(grid_difference(xterm, glyph_grid(*terminal), prompt_row, prompt_first, prompt_last)), "")
        << screen();
    EXPECT_GT(terminal->byte_count(0xc4), 0u) << "the picture's lines (code page 437's 196, ─) not sent as such";
    EXPECT_EQ(terminal->byte_count(0xe2), 0u) << "UTF-8 of box drawing and shades sent (the title has no Γ)";
    expect_nothing_cterm_mistakes();
    expect_palette_mode();
}

// --- the ends ---

TEST_F(BoardTerminal, EscOnTheMenuGivesCtermsPaletteAndAutowrapBack)
{
    start_in_cterm("syncterm");
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\x1b");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
    expect_nothing_cterm_mistakes();
    expect_cterm_handed_back();
}

// --- the form: code page 437 typed, and every Enter a board sends ---

TEST_F(BoardTerminal, TypedCodePage437IsSavedAsItsCodesAndCrLfAndCrNulAreOneEnter)
{
    // é, ü and ñ as code page 437 has them, in the handle and an affiliation.
    std::vector<std::string> answers = every_answer();
    answers[1] = "kid caf\x82";
    answers[3] =
        "\x81"
        "ber cr\x81, ni\xa4"
        "o";
    const std::vector<std::string> enters = {"\r", "\r\n", std::string("\r\0", 2)};
    const std::vector<std::string> enter_names = {"CR", "CR LF", "CR NUL"};
    start_in_cterm("syncterm");
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\r");
    for (std::size_t k = 0; k < answers.size(); ++k) {
        SCOPED_TRACE("question " + std::to_string(k + 1) + ", the Enter before it sent as " +
                     (k == 0 ? std::string("CR") : enter_names[(k - 1) % enters.size()]));
        ASSERT_NO_FATAL_FAILURE(wait_for_question(k));
        terminal->send(answers[k]);
        std::vector<std::string> glyphs;
        for (const char byte : answers[k])
            glyphs.push_back(code_page_437_glyph(static_cast<unsigned char>(byte)));
        ASSERT_NO_FATAL_FAILURE(wait_for_echo(glyphs));
        terminal->send(enters[k % enters.size()]);
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_completion());
    EXPECT_EQ(file_content(folder.application_file()), expected_application_file(answers));
    ASSERT_NO_FATAL_FAILURE(wait_for_key_prompt());
    terminal->send("x");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
    expect_nothing_cterm_mistakes();
    expect_cterm_handed_back();
}

}  // namespace
