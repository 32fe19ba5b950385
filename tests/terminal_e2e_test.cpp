// The shipped vaqapp in a pseudo-terminal of 80x25, every byte it writes
// parsed by a real terminal emulator: what a person would see, cell by cell
// in 24-bit colour, in the menu and at the title's prompt; signals and the
// terminal's life, sizes, and keys in their timing; the exit code, the
// terminal modes left behind and the keys left unread. The form, its file
// and the closing screens are terminal_form_e2e_test's.
//
// The runs are real time (the fades and the key prompt take seconds), so
// each waits for what it expects to see with a generous deadline instead of
// sleeping.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/terminal_harness.h"
#include "tests/terminal_screen_checks.h"
#include "tests/vaqapp_terminal.h"

namespace {

std::size_t count_of(const std::vector<std::string>& sequences, std::size_t from, const std::string& sequence)
{
    std::size_t count = 0;
    for (std::size_t i = from; i < sequences.size(); ++i)
        count += sequences[i] == sequence;
    return count;
}

// --- the menu ---

// The menu with entry 1 highlighted: what it does with keys and Ctrl-Z.
class VaqappMenu : public VaqappTerminal {
protected:
    // Keys of their own on a PC, which the menu ignores, each followed by a
    // Down that must switch the highlight: a key that switched too, or
    // ended the program, shows as a highlight that does not alternate. An
    // even number of them: entry 1 is highlighted again at the end.
    void expect_keys_of_their_own_ignored()
    {
        const std::vector<std::pair<std::string, std::string>> ignored = {
            {"Alt+N", "\x1bn"},
            {"Ctrl+Up", "\x1b[1;5A"},
            {"Alt+Down", "\x1b[1;3B"},
            {"Alt+Down as urxvt sends it", "\x1b\x1b[B"},
            {"Ctrl+Down as urxvt sends it", "\x1bOb"},
            {"Alt+Esc", "\x1b\x1b"},
        };
        int selection = 1;
        for (const auto& [name, bytes] : ignored) {
            terminal->send(bytes);
            let_time_pass(150);
            terminal->send("\x1b[B");
            selection = selection == 1 ? 2 : 1;
            const bool switched = terminal->wait_for([&] { return menu_difference(*terminal, selection).empty(); },
                                                     3000);
            ASSERT_TRUE(switched) << name << " acted in the menu" << screen();
            ASSERT_FALSE(terminal->ended()) << name << " ended the program";
        }
    }

    // Ctrl-Z stops the program with the terminal as before; continuing
    // puts raw mode back and draws the menu again over what the shell did.
    void expect_stop_and_continue()
    {
        const termios raw_modes = terminal->slave_modes();
        EXPECT_NE(modes_difference(modes_before, raw_modes), "") << "the menu waits in raw mode";

        terminal->send("\x1a");  // the suspend key
        ASSERT_TRUE(terminal->wait_for([&] { return terminal->job_state() == 'T'; }, 5000)) << "vaqapp did not stop";
        terminal->pump(100);
        expect_terminal_handed_back();
        EXPECT_NE(terminal->slave_modes().c_lflag & ICANON, 0u);
        EXPECT_NE(terminal->slave_modes().c_lflag & ECHO, 0u);

        terminal->feed_emulator("\x1b[H\x1b[2J");  // what the shell does to the window meanwhile
        ASSERT_NE(menu_difference(*terminal, 1), "");
        terminal->signal_job_group(SIGCONT);
        ASSERT_NO_FATAL_FAILURE(wait_for_menu(1));
        EXPECT_EQ(modes_difference(raw_modes, terminal->slave_modes()), "") << "raw mode not back after continuing";
        EXPECT_EQ(cursor_text(terminal->cursor()), "(1,12)");
        EXPECT_TRUE(terminal->cursor_visible());
    }
};

// One run through the menu carries all it is checked for: it switches in
// place, ignores the keys of their own that PC keyboards have, stops on
// Ctrl-Z with the terminal handed back and draws again on continuing, and
// Esc ends it with the menu left on screen. Each step leaves the menu as the
// next finds it at the start: waiting for a key, entry 1 highlighted.
TEST_F(VaqappMenu, SwitchesInPlaceIgnoresOtherKeysStopsOnCtrlZAndEscLeavesIt)
{
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    EXPECT_EQ(cursor_text(terminal->cursor()), "(1,12)");
    EXPECT_TRUE(terminal->cursor_visible());

    terminal->send("\x1b[B");  // Down
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(2));
    ASSERT_TRUE(terminal->wait_for([&] { return terminal->cursor() == std::make_pair(1, 6); }, 2000)) << screen();
    EXPECT_TRUE(terminal->cursor_visible());
    terminal->send("\x1b[A");  // Up
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(1));

    ASSERT_NO_FATAL_FAILURE(expect_keys_of_their_own_ignored());
    ASSERT_NO_FATAL_FAILURE(expect_stop_and_continue());
    terminal->send("\x1b[B");
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(2));
    terminal->send("\x1b[A");
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(1));

    terminal->send("\x1b");  // Esc
    const ExitStatus status = wait_exit();
    EXPECT_EQ(describe(status), "exit 0");
    EXPECT_EQ(menu_difference(*terminal, 1), "") << screen();
    EXPECT_EQ(cursor_text(terminal->cursor()), "(1,12)");
    expect_terminal_handed_back();
    EXPECT_EQ(terminal->read_unread_input(), "");
    EXPECT_FALSE(file_content(folder.application_file()));
}

// --- signals and the terminal's life ---

TEST_F(VaqappTerminal, CtrlCInTheMenuIsCtrlBreak)
{
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\x03");
    const ExitStatus status = wait_exit();
    EXPECT_EQ(describe(status), "exit 255");
    EXPECT_EQ(terminal->text_at(1, 12, 3), "^C ") << screen();
    EXPECT_EQ(cursor_text(terminal->cursor()), "(1,13)");
    EXPECT_EQ(menu_difference(*terminal, 1), "") << "the menu not at full brightness" << screen();
    expect_terminal_handed_back();
}

class VaqappEndSignal : public VaqappTerminal, public ::testing::WithParamInterface<int> {};

// A line typed ahead for the menu and the form during the fade is the
// program's: the end a signal brings hands none of it back to the shell,
// where it would run as a command.
TEST_P(VaqappEndSignal, DuringAFadeRestoresTheTerminalAndHandsNothingBack)
{
    start();
    ReferenceCell reference{};
    ASSERT_NO_FATAL_FAILURE(wait_for_title_fade_out(&reference));
    terminal->send("\rabc\r");
    let_time_pass(300);  // the fade takes them as they come, its steps 40 ms apart
    ASSERT_EQ(terminal->unread_input_size(), 0u) << "the keys typed ahead were not read";
    terminal->signal_job(GetParam());
    const ExitStatus status = wait_exit();
    EXPECT_EQ(status.shell_code(), 128 + GetParam()) << describe(status);
    expect_terminal_handed_back();
    EXPECT_EQ(terminal->cell(reference.column, reference.row).foreground, reference.colour)
        << "the screen left behind is not at full brightness" << screen();
    EXPECT_EQ(terminal->read_unread_input(), "");
}

// SIGUSR1 stands for the signals that end a process by default and that
// no key sends: each ends the program as SIGTERM does.
INSTANTIATE_TEST_SUITE_P(Signals, VaqappEndSignal, ::testing::Values(SIGTERM, SIGQUIT, SIGHUP, SIGUSR1),
                         [](const auto& info) {
                             return info.param == SIGTERM   ? "Sigterm"
                                    : info.param == SIGQUIT ? "Sigquit"
                                    : info.param == SIGHUP  ? "Sighup"
                                                            : "Sigusr1";
                         });

TEST_F(VaqappTerminal, CtrlCDuringTheKeyPromptShowsTheCursorAgain)
{
    start();
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
    const ReferenceCell reference = find_title_glyph(*terminal);
    ASSERT_FALSE(terminal->cursor_visible()) << "the sweep runs with the cursor hidden";
    terminal->send("\x03");
    const ExitStatus status = wait_exit();
    EXPECT_EQ(describe(status), "exit 255");
    const std::string rows_24_25 = terminal->row_text(24) + terminal->row_text(25);
    EXPECT_NE(rows_24_25.find("^C"), std::string::npos) << screen();
    EXPECT_EQ(terminal->cell(reference.column, reference.row).foreground, reference.colour) << screen();
    expect_terminal_handed_back();
}

enum class HangUp { window_closed, sighup };

class VaqappHangUp : public VaqappTerminal, public ::testing::WithParamInterface<HangUp> {};

TEST_P(VaqappHangUp, EndsPromptlyWithoutSpinning)
{
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    const long cpu_before_us = terminal->job_cpu_us();
    const auto hung_up_at = std::chrono::steady_clock::now();
    if (GetParam() == HangUp::window_closed)
        terminal->close_master();
    else
        terminal->signal_job(SIGHUP);
    const std::optional<ExitStatus> status = terminal->wait_exit(3000);
    const auto took = std::chrono::steady_clock::now() - hung_up_at;
    ASSERT_TRUE(status) << "vaqapp still runs 3 s after the hang-up, state " << terminal->job_state() << ", CPU "
                        << terminal->job_cpu_us() - cpu_before_us << " us since";
    EXPECT_EQ(status->shell_code(), 129) << describe(*status);
    EXPECT_LT(status->cpu_us - cpu_before_us, 200000) << "CPU time after the hang-up";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
    if (GetParam() == HangUp::sighup)
        expect_terminal_handed_back();
}

INSTANTIATE_TEST_SUITE_P(Ways, VaqappHangUp, ::testing::Values(HangUp::window_closed, HangUp::sighup),
                         [](const auto& info) {
                             return info.param == HangUp::window_closed ? "WindowClosed" : "Sighup";
                         });

// --- sizes and surroundings ---

// A terminal that cannot grow (a tmux pane) keeps the notice; the keys
// typed meanwhile wait until the screen shows, and act on it then: the
// title is seen before Enter ends it and Down switches the menu.
TEST_F(VaqappTerminal, TooSmallATerminalGetsANoticeUntilEnlarged)
{
    start(60, 20);
    const auto notice_shown = [&] {
        const std::string text = terminal->screen_text();
        return text.find("80\u00D725") != std::string::npos && text.find("60\u00D720") != std::string::npos;
    };
    ASSERT_TRUE(terminal->wait_for(notice_shown, 5000)) << screen();
    EXPECT_EQ(count_of(terminal->sequences(), 0, "CSI 8;25;80t"), 1u) << "asked once to grow";
    terminal->send("\r");
    let_time_pass(300);
    terminal->send("\x1b[B");
    // The notice stays while the program goes on behind it, past the point
    // where the title picture comes and its prompt sweeps.
    EXPECT_FALSE(terminal->wait_for([&] { return !notice_shown(); }, 6000)) << screen();

    terminal->resize(80, 25);
    ASSERT_TRUE(terminal->wait_for([&] { return terminal->text_at(16, 24, 46) == plain_prompt; }, 3000))
        << "the title is not seen before the keys typed behind the notice act" << screen();
    EXPECT_FALSE(notice_shown()) << screen();
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(2));
    terminal->send("\x1b");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
}

// Keys that waited behind the notice were typed for screens nobody saw:
// at an end that hands nothing back they are not left for the shell.
TEST_F(VaqappTerminal, KeysWaitingBehindTheNoticeAreNotLeftForTheShellBySigterm)
{
    start(60, 20);
    ASSERT_TRUE(
        terminal->wait_for([&] { return terminal->screen_text().find("60\u00D720") != std::string::npos; }, 5000))
        << screen();
    terminal->send("ls\r");
    let_time_pass(300);
    terminal->signal_job(SIGTERM);
    EXPECT_EQ(wait_exit().shell_code(), 143);
    EXPECT_EQ(terminal->read_unread_input(), "");
}

// A terminal of 80x24 that takes a program's request for a size (VTE,
// mlterm, urxvt) grows to 80x25, gets its size back on Ctrl-Z, grows again
// on continuing and gets its size back at the end.
TEST_F(VaqappTerminal, TooSmallATerminalIsAskedToGrowAndGetsItsSizeBack)
{
    TerminalOptions options{};
    options.rows = 24;
    options.takes_size_requests = true;
    start(options);
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
    EXPECT_EQ(terminal->rows(), 25);
    EXPECT_EQ(terminal->screen_text().find("80\u00D725"), std::string::npos) << "no notice" << screen();

    terminal->send("\x1a");
    ASSERT_TRUE(terminal->wait_for([&] { return terminal->job_state() == 'T'; }, 5000)) << "vaqapp did not stop";
    terminal->pump(100);
    EXPECT_EQ(terminal->rows(), 24) << "its size back while stopped";
    expect_terminal_handed_back();
    terminal->signal_job_group(SIGCONT);
    ASSERT_TRUE(terminal->wait_for([&] { return terminal->rows() == 25; }, 5000)) << "not asked to grow again";
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());

    terminal->signal_job(SIGTERM);
    EXPECT_EQ(wait_exit().shell_code(), 143);
    EXPECT_EQ(terminal->rows(), 24) << "its size back at the end";
    EXPECT_EQ(terminal->columns(), 80);
    expect_terminal_handed_back();
}

TEST_F(VaqappTerminal, LargerTerminalShowsTheScreenTopLeftOnly)
{
    start(100, 30);
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
    EXPECT_NE(find_title_glyph(*terminal).row, 0) << "no title picture" << screen();
    std::string outside;
    for (int row = 1; row <= 30; ++row) {
        for (int column = row <= 25 ? 81 : 1; column <= 100; ++column) {
            const CellView cell = terminal->cell(column, row);
            if ((!cell.glyph.empty() && cell.glyph != " ") || !cell.default_background)
                outside += "(" + std::to_string(column) + "," + std::to_string(row) + ") ";
        }
    }
    EXPECT_EQ(outside, "") << "drawn outside the 80x25 screen" << screen();
    terminal->signal_job(SIGTERM);
    EXPECT_EQ(wait_exit().shell_code(), 143);
}

struct NoTerminalCase {
    const char* name;
    bool stdin_is_terminal;
    bool stdout_is_terminal;
};

class VaqappWithoutTerminal : public ::testing::TestWithParam<NoTerminalCase> {};

TEST_P(VaqappWithoutTerminal, SaysItNeedsATerminal)
{
    TemporaryFolder folder("e2e");
    const PlainRun run = run_without_terminal(VAQAPP_PATH, folder.path(), GetParam().stdin_is_terminal,
                                              GetParam().stdout_is_terminal, 5000);
    EXPECT_EQ(describe(run.status), "exit 1");
    EXPECT_EQ(run.standard_output, "") << "something was drawn";
    ASSERT_FALSE(run.standard_error.empty());
    EXPECT_EQ(run.standard_error.find('\n'), run.standard_error.size() - 1) << run.standard_error;
    EXPECT_NE(run.standard_error.find("terminal"), std::string::npos) << run.standard_error;
    EXPECT_FALSE(file_content(folder.application_file()));
}

INSTANTIATE_TEST_SUITE_P(Runs, VaqappWithoutTerminal,
                         ::testing::Values(NoTerminalCase{"InputFromDevNull", false, false},
                                           NoTerminalCase{"OutputToAPipe", true, false},
                                           NoTerminalCase{"InputFromDevNullOutputToTerminal", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- keys and their timing ---

// Keys typed during a fade wait in the keyboard queue as they were typed:
// an Esc and, 300 ms later, "[B" are Esc and two characters, not a Down.
TEST_F(VaqappTerminal, KeysTypedDuringAFadeKeepTheirTiming)
{
    start();
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
    terminal->send("\r");
    terminal->send("\x1b");
    let_time_pass(300);
    terminal->send("[B");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
    EXPECT_EQ(menu_difference(*terminal, 1), "") << screen();
    EXPECT_EQ(terminal->read_unread_input(), "[B");
}

TEST_F(VaqappTerminal, EscDelaySetsHowLongALoneEscWaits)
{
    TerminalOptions options{};
    options.working_directory = folder.path();
    options.environment = truecolour_xterm_environment();
    options.environment.push_back("ESCDELAY=1000");
    terminal = std::make_unique<PtyTerminal>(options);
    terminal->start(VAQAPP_PATH);
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    // A Down whose bytes are 300 ms apart is still a Down.
    terminal->send("\x1b");
    let_time_pass(300);
    terminal->send("[B");
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(2));
    ASSERT_FALSE(terminal->ended());
    const auto sent_at = std::chrono::steady_clock::now();
    terminal->send("\x1b");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
    const auto waited = std::chrono::steady_clock::now() - sent_at;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 900);
}

// --- the harness itself, on a shell ---

TEST(TerminalHarness, ShowsColoursModesAndTheKeysLeftUnread)
{
    TemporaryFolder folder("e2e");
    TerminalOptions options{};
    options.working_directory = folder.path();
    options.environment = truecolour_xterm_environment();
    PtyTerminal terminal(options);
    terminal.start("/bin/sh", {"-c",
                               "printf '\\033[38;2;85;85;255;48;2;0;0;170mblue\\033[0m\\r\\n'; stty -g; "
                               "printf '\\033]0;hi\\007\\033[?1h'; "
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
    EXPECT_EQ(unexpected_properties(terminal.property_changes(), 0), "iconname=hi; title=hi; ");
    EXPECT_EQ(unexpected_sequences(terminal.sequences(), 0), "OSC 0;hi; CSI ?1h; ");

    terminal.send("ab");
    const std::optional<ExitStatus> status = terminal.wait_exit(5000);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_code(), 3);
    EXPECT_NE(terminal.slave_modes().c_lflag & ICANON, 0u);
    EXPECT_EQ(terminal.read_unread_input(), "b");
}

}  // namespace
