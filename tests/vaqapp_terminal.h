// The shipped vaqapp in a pseudo-terminal, as the end-to-end tests drive it:
// the screens it shows as they look at full brightness, and a fixture that
// starts it in a folder of its own and waits for those screens.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/file_content.h"
#include "tests/support/form_questions.h"
#include "tests/support/temporary_folder.h"
#include "tests/terminal_harness.h"
#include "tests/terminal_screen_checks.h"

inline constexpr int screen_wait_ms = 15000;  // a screen change takes about 5 s
inline constexpr int exit_wait_ms = 8000;

inline const std::string menu_heading = "    ^15s^09e^01lect style of askee binzi^09t^15z!";
inline const std::string plain_prompt = "destroy your enter key  yek retne ruoy yortsed";

// The menu with entry `selection` highlighted, as it shows at full brightness.
inline std::string menu_difference(const PtyTerminal& terminal, int selection)
{
    return coded_difference(terminal, 20, 5, menu_heading, 15, 0) +
           plain_difference(terminal, 31, 10, " nEWsKEWl aSKeE ", selection == 1 ? 9 : 15, selection == 1 ? 1 : 0) +
           plain_difference(terminal, 31, 11, " oLDsKEWl aSKeE ", selection == 2 ? 9 : 15, selection == 2 ? 1 : 0);
}

inline std::string cursor_text(std::pair<int, int> position)
{
    return "(" + std::to_string(position.first) + "," + std::to_string(position.second) + ")";
}

struct Question {
    std::string coded;   // as the form shows it at (21, 22)
    std::string answer;  // what a whole run types
};

// The ten questions of the form, each with the answer a whole run gives.
inline const std::vector<Question> questions = [] {
    /* clang-format off */  // five answers a row
    const std::array<const char*, 10> answers = {
        "qx", "quorbelix the third", "6 years", "none, acid", "ice, blade",
        "20 screens", "yes", "no", "qx@example.org", "irc #vaq",
    };
    // clang-format on
    std::vector<Question> table;
    for (std::size_t k = 0; k < form_questions.size(); ++k)
        table.push_back({std::string(form_questions[k]), answers[k]});
    return table;
}();

inline std::vector<std::string> every_answer()
{
    std::vector<std::string> answers;
    for (const Question& question : questions)
        answers.push_back(question.answer);
    return answers;
}

// The completion screen's lines from (1, 1) down.
inline const std::vector<std::string> completion_lines = {
    "^15y^09o^01u have completed the application bitch! conta^09c^15t",
    "^15t^09h^01e file has been saved as VAQAPP.A^09P^15P",
    "^15e^09i^01ther \"qx\" or \"_3m\" on irc, or find other way ^09t^15o",
    "^15c^09o^01ntact torvalune or quorbel^09i^15x.",
};

// Coded lines from (1, 1) down, on black.
inline std::string lines_difference(const PtyTerminal& terminal, const std::vector<std::string>& lines)
{
    std::string difference;
    for (std::size_t i = 0; i < lines.size(); ++i)
        difference += coded_difference(terminal, 1, static_cast<int>(i) + 1, lines[i], 15, 0);
    return difference;
}

// A cell of the title picture with a glyph, and its colour at full brightness.
struct ReferenceCell {
    int column = 0;
    int row = 0;
    Rgb colour{};
};

inline ReferenceCell find_title_glyph(const PtyTerminal& terminal)
{
    for (int row = 3; row <= 13; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const CellView cell = terminal.cell(column, row);
            if (!cell.glyph.empty() && cell.glyph != " " && cell.foreground != Rgb{})
                return {column, row, cell.foreground};
        }
    }
    return {};
}

class VaqappTerminal : public ::testing::Test {
protected:
    void start(int columns = 80, int rows = 25)
    {
        TerminalOptions options{};
        options.columns = columns;
        options.rows = rows;
        start(options);
    }

    // In the test's folder, in a 24-bit xterm's environment unless told.
    void start(TerminalOptions options)
    {
        options.working_directory = folder.path();
        if (options.environment.empty())
            options.environment = truecolour_xterm_environment();
        terminal = std::make_unique<PtyTerminal>(options);
        terminal->start(VAQAPP_PATH);
        modes_before = terminal->modes_at_start();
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
        const bool shown = terminal->wait_for([&] { return menu_difference(*terminal, selection).empty(); },
                                              screen_wait_ms);
        ASSERT_TRUE(shown) << menu_difference(*terminal, selection) << screen();
    }

    // From the start to the menu at full brightness, entry 1 highlighted.
    void reach_menu()
    {
        ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
        terminal->send("\r");
        ASSERT_NO_FATAL_FAILURE(wait_for_menu(1));
    }

    // From the start to the menu, then Down and Enter: old school chosen.
    void choose_old_school()
    {
        ASSERT_NO_FATAL_FAILURE(reach_menu());
        terminal->send("\x1b[B");
        ASSERT_NO_FATAL_FAILURE(wait_for_menu(2));
        terminal->send("\r");
    }

    // Question k of the form (0-based) at (21, 22), at full brightness.
    void wait_for_question(std::size_t k)
    {
        const bool shown = terminal->wait_for(
            [&] { return coded_difference(*terminal, 21, 22, questions[k].coded, 15, 0).empty(); }, screen_wait_ms);
        ASSERT_TRUE(shown) << "question " << k + 1 << ": "
                           << coded_difference(*terminal, 21, 22, questions[k].coded, 15, 0) << screen();
    }

    // The echo of an answer on row 24 from column 22, blanks after it up to
    // column 60.
    void wait_for_echo(const std::vector<std::string>& glyphs)
    {
        const std::vector<int> white(glyphs.size(), 15);
        std::vector<std::string> with_blanks = glyphs;
        with_blanks.resize(39, " ");
        const bool shown = terminal->wait_for(
            [&] { return cells_difference(*terminal, 22, 24, with_blanks, std::vector<int>(39, 15), 0).empty(); },
            5000);
        ASSERT_TRUE(shown) << cells_difference(*terminal, 22, 24, with_blanks, std::vector<int>(39, 15), 0) << screen();
    }

    // Every question answered with its answer of `questions`, each echoed,
    // each ended by Enter; the form must be showing its first question.
    // `cursor_colour` is the colour the program sets the cursor to on the
    // answer line, nullopt where the terminal keeps its own.
    void answer_every_question(std::optional<Rgb> cursor_colour = std::nullopt)
    {
        for (std::size_t k = 0; k < questions.size(); ++k) {
            ASSERT_NO_FATAL_FAILURE(wait_for_question(k));
            // Over a slow link the rest of the frame may still be on its way.
            terminal->wait_for(
                [&] {
                    return cursor_text(terminal->cursor()) == "(22,24)" &&
                           terminal->cell(22, 24).foreground == pc_colour(15) &&
                           terminal->cursor_colour() == cursor_colour;
                },
                screen_wait_ms);
            EXPECT_EQ(cursor_text(terminal->cursor()), "(22,24)") << "question " << k + 1;
            // Terminals draw the cursor in the colour of the cell under it:
            // that blank carries the white the answer will be typed in.
            EXPECT_EQ(terminal->cell(22, 24).foreground, pc_colour(15)) << "question " << k + 1;
            EXPECT_EQ(terminal->cursor_colour(), cursor_colour) << "question " << k + 1;
            terminal->send(questions[k].answer);
            std::vector<std::string> glyphs;
            for (char c : questions[k].answer)
                glyphs.emplace_back(1, c);
            ASSERT_NO_FATAL_FAILURE(wait_for_echo(glyphs));
            terminal->send("\r");
        }
    }

    // Enter on the title screen, and its fade-out under way: a glyph of the
    // picture dimmed; that glyph as it was at full brightness in `shown`.
    void wait_for_title_fade_out(ReferenceCell* shown = nullptr)
    {
        ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
        const ReferenceCell reference = find_title_glyph(*terminal);
        if (shown != nullptr)
            *shown = reference;
        ASSERT_NE(reference.row, 0) << "no title picture" << screen();
        terminal->send("\r");
        const auto dimmed = [&] {
            const Rgb now = terminal->cell(reference.column, reference.row).foreground;
            return now != reference.colour && now != Rgb{};
        };
        ASSERT_TRUE(terminal->wait_for(dimmed, screen_wait_ms)) << "the title does not fade out" << screen();
    }

    // The closing screen, its lines whole.
    void wait_for_completion()
    {
        const bool completed = terminal->wait_for([&] { return lines_difference(*terminal, completion_lines).empty(); },
                                                  screen_wait_ms);
        ASSERT_TRUE(completed) << lines_difference(*terminal, completion_lines) << screen();
    }

    void wait_for_key_prompt()
    {
        ASSERT_TRUE(terminal->wait_for([&] { return terminal->text_at(16, 24, 46) == plain_prompt; }, screen_wait_ms))
            << "no key prompt" << screen();
    }

    // Shows what the program writes for the whole time (pump returns once
    // it falls quiet), so that what is sent next comes that much later:
    // after the escape timeout, say, which parts a lone Esc from the key
    // after it.
    void let_time_pass(int ms)
    {
        terminal->wait_for([] { return false; }, ms);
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

    TemporaryFolder folder{"e2e"};
    std::unique_ptr<PtyTerminal> terminal;
    termios modes_before{};
};
