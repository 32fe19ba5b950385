// The shipped vaqapp at the far end of a link as ssh makes it (link_model.h):
// what it writes is taken at once and reaches libvterm at the link's rate, a
// one-way delay later; the terminal's answers and the keys typed come back
// the same way. The far end shows what the program meant, none of its
// answers ever becomes a key, a terminal that answers nothing still gets
// the whole job, and one whose answers come late gets palette mode then.
//
// The runs are real time, through the title and the menu to the end; each
// waits for what it expects with a generous deadline, and checks what the
// far end shows and what the program kept rather than how fast.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/expected_application.h"
#include "tests/support/printable_bytes.h"
#include "tests/terminal_harness.h"
#include "tests/terminal_screen_checks.h"
#include "tests/vaqapp_terminal.h"

namespace {

using std::chrono::milliseconds;

struct FarEnd {
    const char* name;
    TerminalAnswers answers;
    LinkShape link;
};

class VaqappOverALink : public VaqappTerminal {
protected:
    void start_over(TerminalAnswers answers, LinkShape link)
    {
        TerminalOptions options{};
        options.answers = answers;
        options.link = link;
        start(options);
    }
};

class VaqappFarEnd : public VaqappOverALink, public ::testing::WithParamInterface<FarEnd> {};

// The whole form typed at the far end, each answer once its question shows
// there; the far end's last screen is the completion screen, the file holds
// what was typed and nothing the terminal answered, the key that ends the
// program is left unread.
TEST_P(VaqappFarEnd, TheFarEndShowsTheWholeJobAndNoAnswerBecomesAKey)
{
    start_over(GetParam().answers, GetParam().link);
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(answer_every_question());
    ASSERT_NO_FATAL_FAILURE(wait_for_completion());
    EXPECT_EQ(file_content(folder.application_file()), expected_application_file(every_answer()));

    ASSERT_NO_FATAL_FAILURE(wait_for_key_prompt());
    terminal->send("x");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
    EXPECT_FALSE(terminal->link_busy()) << "all it wrote has arrived";
    EXPECT_EQ(lines_difference(*terminal, completion_lines), "") << screen();
    EXPECT_EQ(cursor_text(terminal->cursor()), "(62,24)");
    expect_terminal_handed_back();
    EXPECT_EQ(terminal->read_unread_input(), "x") << "the last key unread, and no answer after it";
}

INSTANTIATE_TEST_SUITE_P(FarEnds, VaqappFarEnd,
                         ::testing::Values(
                             // 56 kbit/s, as far away as another continent: paced by its answers.
                             FarEnd{"Answering", TerminalAnswers::attributes, {7000, milliseconds(50)}},
                             // Answers nothing, so nothing paces it: a link fast enough to carry
                             // the whole run in the time of a test.
                             FarEnd{"Silent", TerminalAnswers::nothing, {200000, milliseconds(50)}}),
                         [](const ::testing::TestParamInfo<FarEnd>& info) { return std::string(info.param.name); });

// A terminal that takes palette changes and says what its cursor is, so far
// away that its answers come after the 300 ms the first round of questions
// gets: the program starts in 24-bit colour, and when the answers come it
// changes to palette mode, its screens drawn in the terminal's palette
// entries from then on, and takes what they said of the cursor: the form
// has the PC's underline in the answer line's white, and the end gives the
// terminal its own palette and cursor back. Keys typed before any answer
// came keep their order, and no answer is one of them.
TEST_F(VaqappOverALink, AFarEndThatAnswersLateGetsPaletteModeAtTheNextScreen)
{
    TerminalOptions options{};
    options.answers = TerminalAnswers::palette;
    options.link = LinkShape{7000, milliseconds(400)};
    options.shown_before = "\x1b[2 q";  // a steady block, as the shell had it
    start(options);
    terminal->send("ab");  // typed at once, before any answer can have come
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
    ASSERT_TRUE(terminal->wait_for([&] { return terminal->text_at(62, 24, 3) == "ab "; }, screen_wait_ms))
        << "the title line: " << terminal->text_at(62, 24, 19) << screen();
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(1));
    EXPECT_FALSE(terminal->palette_changes().empty()) << "no entry of the terminal's palette was set";
    const CellView heading = terminal->cell(24, 5);  // a letter of the menu's heading
    EXPECT_GE(heading.foreground_index, 0) << "the menu is not drawn in palette entries" << screen();

    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(0));
    EXPECT_EQ(terminal->cursor_shape(), 2) << "the PC's underline";
    // The frame's OSC 12 may still be on its way when its text has come.
    EXPECT_TRUE(terminal->wait_for([&] { return terminal->cursor_colour() == pc_colour(15); }, screen_wait_ms))
        << "the cursor not in the answer line's white";
    terminal->send("\x03");
    EXPECT_EQ(describe(wait_exit()), "exit 255");
    expect_terminal_handed_back();
    for (int entry = 0; entry < 16; ++entry)
        EXPECT_EQ(terminal->palette_entry(entry), terminal->default_palette_entry(entry)) << "entry " << entry;
    EXPECT_EQ(terminal->cursor_shape(), 1) << "a block, as before";
    EXPECT_FALSE(terminal->cursor_colour()) << "the terminal's own colour back";
    EXPECT_EQ(terminal->read_unread_input(), "");
}

// A signal as soon as the program has asked its first questions, before
// any of the terminal's answers (100 ms away) can have come: the end waits
// for them all, the start-up questions' and the status requests', so that
// none is left in the terminal for the shell to read as typed.
TEST_F(VaqappOverALink, ASignalBeforeAnyAnswerLeavesNoAnswerForTheShell)
{
    TerminalOptions options{};
    options.answers = TerminalAnswers::palette;
    options.link = LinkShape{0, milliseconds(50)};
    start(options);
    // Its handlers are in place once it writes; a signal before would end it
    // as the system does.
    for (int waited = 0; waited < 5000 && !terminal->link_busy(); ++waited)
        terminal->pump(1);
    ASSERT_TRUE(terminal->link_busy()) << "nothing written";
    terminal->signal_job(SIGTERM);
    EXPECT_EQ(describe(wait_exit()), "exit 143");
    EXPECT_EQ(printable(terminal->read_unread_input()), "");
}

}  // namespace
