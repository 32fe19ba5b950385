// The shipped vaqapp and what its terminal device sends, end to end through
// libvterm: palette mode chosen from the terminal's own answers, fades that
// keep their time on a slow link, every end on a link that has stalled, and
// waits that hold under a storm of signals or a terminal gone silently.
//
// The runs are real time; each waits for what it expects with a generous
// deadline and checks the order of things rather than their speed where it
// can. A deadline here is ten times what the program needs or more: it only
// tells a program that keeps its time from one that waits on the terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/printable_bytes.h"
#include "tests/terminal_harness.h"
#include "tests/terminal_screen_checks.h"
#include "tests/vaqapp_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

long milliseconds_since(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The PC colour a palette entry shows (the PC counts blue as bit 0, the
// terminal red).
int pc_colour_of_entry(int entry)
{
    return (entry & 0b1010) | ((entry & 1) << 2) | ((entry >> 2) & 1);
}

// A PC colour as a fade shows it at `level` (0..63): its 6-bit DAC
// components scaled, then put out in 8 bits.
Rgb faded(int colour, int level)
{
    auto component = [level](int full_8bit) {
        const int dac = full_8bit * 63 / 255 * level / 63;
        return (dac * 255 + 31) / 63;
    };
    const Rgb full = pc_colour(colour);
    return {component(full.red), component(full.green), component(full.blue)};
}

bool is_a_fade_level(int colour, const Rgb& shown)
{
    for (int level = 0; level <= 63; ++level)
        if (faded(colour, level) == shown)
            return true;
    return false;
}

bool is_a_pc_colour(const Rgb& colour)
{
    for (int c = 0; c < 16; ++c)
        if (pc_colour(c) == colour)
            return true;
    return false;
}

std::size_t count_of(const std::vector<std::string>& sequences, std::size_t from, const std::string& sequence)
{
    std::size_t count = 0;
    for (std::size_t i = from; i < sequences.size(); ++i)
        count += sequences[i] == sequence;
    return count;
}

class VaqappOutput : public VaqappTerminal {
protected:
    void start_with(TerminalAnswers answers)
    {
        TerminalOptions options{};
        options.answers = answers;
        start(options);
    }

    // The title line's echo from column 62 of row 24, over the picture as
    // it was before (`picture`, from column 62 on) and nothing else.
    void wait_for_title_echo(const std::string& picture, const std::string& text)
    {
        const std::string expected = text + picture.substr(text.size());
        ASSERT_TRUE(terminal->wait_for([&] { return terminal->text_at(62, 24, 10) == expected; }, 5000))
            << "title line echo: " << terminal->text_at(62, 24, 10) << " not " << expected << screen();
    }
};

// --- palette mode ---

struct AnswersCase {
    const char* name;
    TerminalAnswers answers;
    bool palette_mode;
    bool cursor_colour_ours;  // the terminal said its cursor's colour: the cell's is set
    bool cursor_shape_ours;   // and its shape: the PC's underline
};

class VaqappPaletteChoice : public VaqappOutput, public ::testing::WithParamInterface<AnswersCase> {};

// Keys typed before the answers come are kept, in order, and no answer is
// ever taken for a key: the title line echoes exactly what was typed. The
// terminal's palette, cursor shape and colour come back as they were.
TEST_P(VaqappPaletteChoice, ComesFromTheAnswersAndLeavesTheKeysAlone)
{
    TerminalOptions options{};
    options.answers = GetParam().answers;
    options.shown_before = "\x1b[2 q";  // a steady block, as the shell had it
    start(options);
    terminal->send("ab");  // before the terminal has answered anything
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
    const ReferenceCell reference = find_title_glyph(*terminal);
    ASSERT_NE(reference.row, 0) << "no title picture" << screen();
    EXPECT_TRUE(is_a_pc_colour(reference.colour)) << describe(reference.colour);
    const int entry = terminal->cell(reference.column, reference.row).foreground_index;
    if (GetParam().palette_mode)
        EXPECT_TRUE(entry >= 0 && entry < 16) << "a palette entry, not " << entry;
    else
        EXPECT_EQ(entry, -1) << "24-bit colours";

    const std::string picture = terminal->text_at(62, 24, 10);  // the sweep runs before any echo
    ASSERT_NO_FATAL_FAILURE(wait_for_title_echo(picture, "ab"));
    terminal->send("cd");
    ASSERT_NO_FATAL_FAILURE(wait_for_title_echo(picture, "abcd"));

    terminal->send("\x03");
    EXPECT_EQ(describe(wait_exit()), "exit 255");
    expect_terminal_handed_back();
    // The last screen keeps its colours in colours of its own, and the
    // terminal has its own palette back.
    const CellView left = terminal->cell(reference.column, reference.row);
    EXPECT_EQ(left.foreground_index, -1);
    EXPECT_EQ(left.foreground, reference.colour) << screen();
    for (int e = 0; e < 16; ++e)
        EXPECT_EQ(terminal->palette_entry(e), terminal->default_palette_entry(e)) << "entry " << e;
    EXPECT_EQ(terminal->palette_resets(), 0) << "a bare OSC 104, which loses mlterm the sets after it";

    EXPECT_EQ(count_of(terminal->property_changes(), 0, "cursorshape=2") > 0, GetParam().cursor_shape_ours)
        << "an underline";
    EXPECT_EQ(std::count_if(terminal->sequences().begin(), terminal->sequences().end(),
                            [](const std::string& sequence) { return sequence.rfind("OSC 12;#", 0) == 0; }) > 0,
              GetParam().cursor_colour_ours)
        << "the cursor in the colour of the cell under it";
    EXPECT_EQ(terminal->cursor_shape(), 1) << "a block, as before";
    EXPECT_FALSE(terminal->cursor_blinks()) << "steady, as before";
    EXPECT_FALSE(terminal->cursor_colour()) << "the terminal's own colour back";
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, VaqappPaletteChoice,
    ::testing::Values(AnswersCase{"TakesPaletteChanges", TerminalAnswers::palette, true, true, true},
                      AnswersCase{"AsMltermDoes", TerminalAnswers::mlterm_like, true, false, false},
                      AnswersCase{"AsUrxvtDoes", TerminalAnswers::urxvt_like, true, false, false},
                      AnswersCase{"AsAlacrittyDoes", TerminalAnswers::alacritty_like, true, true, false},
                      AnswersCase{"AnswersButIgnoresChanges", TerminalAnswers::palette_ignored, false, false, false},
                      AnswersCase{"ReportsChangesItDoesNotDraw", TerminalAnswers::palette_reported_not_drawn, false,
                                  false, false},
                      AnswersCase{"AnswersAttributesOnly", TerminalAnswers::attributes, false, false, false},
                      AnswersCase{"AnswersNothing", TerminalAnswers::nothing, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every entry the program sets is its PC colour at some step of a fade;
// Ctrl-Z gives the terminal its palette back with the screen in colours of
// its own, and continuing sets the palette again.
TEST_F(VaqappOutput, PaletteFadesFollowTheDacAndCtrlZHandsThePaletteBack)
{
    start_with(TerminalAnswers::palette);
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
    const ReferenceCell reference = find_title_glyph(*terminal);
    ASSERT_NE(reference.row, 0) << "no title picture" << screen();

    const std::vector<PaletteChange> changes = terminal->palette_changes();
    ASSERT_GT(changes.size(), 64u) << "the fades set no palette";
    // The first two changes are the question whether the terminal takes
    // any, and several in one OSC 4: its own colours of entries 1 and 2,
    // each one step off.
    for (int entry : {1, 2}) {
        EXPECT_EQ(changes[std::size_t(entry - 1)].entry, entry);
        EXPECT_NE(changes[std::size_t(entry - 1)].colour, terminal->default_palette_entry(entry));
    }
    std::string off_the_fade;
    for (std::size_t i = 2; i < changes.size(); ++i) {
        const PaletteChange& change = changes[i];
        if (!is_a_fade_level(pc_colour_of_entry(change.entry), change.colour))
            off_the_fade += "entry " + std::to_string(change.entry) + " " + describe(change.colour) + "; ";
    }
    EXPECT_EQ(off_the_fade, "");
    const int entry = terminal->cell(reference.column, reference.row).foreground_index;
    ASSERT_TRUE(entry >= 0 && entry < 16);
    EXPECT_EQ(terminal->palette_entry(entry), reference.colour) << "at full brightness after the fade-in";

    terminal->send("\x1a");
    ASSERT_TRUE(terminal->wait_for([&] { return terminal->job_state() == 'T'; }, 5000)) << "vaqapp did not stop";
    terminal->pump(200);
    expect_terminal_handed_back();
    EXPECT_EQ(terminal->palette_resets(), 0);
    EXPECT_FALSE(terminal->cursor_colour()) << "the terminal's own cursor colour back";
    for (int e = 0; e < 16; ++e)
        EXPECT_EQ(terminal->palette_entry(e), terminal->default_palette_entry(e)) << "entry " << e;
    const CellView stopped = terminal->cell(reference.column, reference.row);
    EXPECT_EQ(stopped.foreground_index, -1);
    EXPECT_EQ(stopped.foreground, reference.colour);

    terminal->signal_job_group(SIGCONT);
    const auto palette_again = [&] {
        const CellView cell = terminal->cell(reference.column, reference.row);
        return cell.foreground_index >= 0 && cell.foreground == reference.colour &&
               terminal->palette_entry(cell.foreground_index) == reference.colour;
    };
    EXPECT_TRUE(terminal->wait_for(palette_again, 5000)) << "the palette is not set again" << screen();
    terminal->send("\x03");
    EXPECT_EQ(describe(wait_exit()), "exit 255");
    expect_terminal_handed_back();
}

// --- links that do not keep up, and signals that do not stop ---

// A terminal that stops reading in the middle of a fade: SIGTERM still ends
// the program at once, and once the terminal reads again what it shows is
// whole: no sequence left open, no batch, the cursor shown; and at most one
// status request is left for it to answer into the shell (see below).
TEST_F(VaqappOutput, SigtermWhileTheTerminalDoesNotReadEndsAndLeavesItWhole)
{
    start();
    ASSERT_NO_FATAL_FAILURE(wait_for_title_fade_out());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // far more than the terminal holds
    ASSERT_FALSE(terminal->ended());
    terminal->signal_job(SIGTERM);
    const std::optional<ExitStatus> status = terminal->wait_exit_unread(5000);
    ASSERT_TRUE(status) << "vaqapp waits for the terminal to read";
    EXPECT_EQ(status->shell_code(), 143) << describe(*status);

    const std::size_t cancels_before = terminal->byte_count(0x18);
    ASSERT_TRUE(terminal->wait_exit(5000));
    // The frames wait once the terminal's answer is late, so the end may fit
    // in what the terminal holds; where it did not, it was cut short once.
    EXPECT_LE(terminal->byte_count(0x18) - cancels_before, 1u) << "what the terminal did not take is cancelled (CAN)";
    const std::vector<std::string>& sequences = terminal->sequences();
    std::size_t batch_open = 0;
    for (const std::string& sequence : sequences)
        batch_open = sequence == "CSI ?2026h" ? 1 : sequence == "CSI ?2026l" ? 0 : batch_open;
    EXPECT_EQ(batch_open, 0u) << "a synchronized batch left open";
    expect_terminal_handed_back();
    const auto [column, row] = terminal->cursor();
    terminal->feed_emulator("Z");
    EXPECT_EQ(terminal->cell(column, row).glyph, "Z") << "a sequence left open swallows what follows";
    const std::string unread = terminal->read_unread_input();
    EXPECT_TRUE(unread == "" || unread == "\x1b[0n") << "answers left for the shell: " << printable(unread);
}

// The same in palette mode, whose fade steps are a few bytes each: the
// frames and their status requests wait in the kernel's queues. What the
// program can throw away it does at the end; but the first 4 KB the
// terminal has not read stay with it out of any program's reach (the
// pseudo-terminal's line discipline keeps them through a flush), and their
// status request, one at most as one is asked at a time, is answered into
// the shell when it reads again.
TEST_F(VaqappOutput, SigtermWhileAPaletteTerminalDoesNotReadLeavesAtMostOneAnswer)
{
    TerminalOptions options{};
    options.answers = TerminalAnswers::palette;
    start(options);
    ASSERT_NO_FATAL_FAILURE(wait_for_title_fade_out());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_FALSE(terminal->ended());
    terminal->signal_job(SIGTERM);
    const std::optional<ExitStatus> status = terminal->wait_exit_unread(5000);
    ASSERT_TRUE(status) << "vaqapp waits for the terminal to read";
    EXPECT_EQ(status->shell_code(), 143) << describe(*status);
    ASSERT_TRUE(terminal->wait_exit(5000));
    expect_terminal_handed_back();
    const std::string unread = terminal->read_unread_input();
    EXPECT_TRUE(unread == "" || unread == "\x1b[0n") << "answers left for the shell: " << printable(unread);
}

// Through a link of 7,000 bytes a second the fade-out sends only some of its
// 64 steps, the menu after it comes on time, and what the terminal finally
// shows is exactly the menu. Then, the link fast again, SIGWINCH comes again
// and again without the size changing: the Esc typed in the middle of it
// still ends the menu, and the screen is not drawn again. (The menu waits
// for a key as before the slow link; one run carries both.)
// Every byte the terminal has been sent so far.
std::size_t bytes_shown(const PtyTerminal& terminal)
{
    std::size_t bytes = 0;
    for (int byte = 0; byte < 256; ++byte)
        bytes += terminal.byte_count(static_cast<unsigned char>(byte));
    return bytes;
}

TEST_F(VaqappOutput, ASlowLinkShowsTheNewestScreenOnTimeAndEscActsThroughAStormOfResizeSignals)
{
    start();
    ASSERT_NO_FATAL_FAILURE(wait_for_title_fade_out());
    const std::size_t fade_from = bytes_shown(*terminal);
    const Clock::time_point fading = Clock::now();
    terminal->set_read_rate(7000);
    // Each step of the title's fade-out is some 2.4 KB; the fade and the
    // fade-in of the menu take 5.1 s. Sent whole, the steps would take 22 s
    // and 150 KB; over the slow link the newest step goes in its place, in
    // pieces of what the link carries in a step.
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(1));
    EXPECT_LT(milliseconds_since(fading), 15000);
    EXPECT_LT(bytes_shown(*terminal) - fade_from, 64u * 2400 / 2) << "more than half the fade's steps sent";
    terminal->set_read_rate(0);

    std::atomic<bool> storming{true};
    std::atomic<long> signals_after_esc{0};
    std::atomic<bool> esc_sent{false};
    const pid_t job = terminal->job_pid();
    std::thread storm([&] {
        const Clock::time_point until = Clock::now() + std::chrono::seconds(8);
        while (storming && Clock::now() < until) {
            kill(job, SIGWINCH);
            if (esc_sent)
                ++signals_after_esc;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    terminal->pump(300);
    const std::size_t from = terminal->sequences().size();
    const Clock::time_point sent = Clock::now();
    esc_sent = true;
    terminal->send("\x1b");
    const std::optional<ExitStatus> status = terminal->wait_exit(6000);
    const long took_ms = milliseconds_since(sent);
    const bool storm_still_on = Clock::now() - sent < std::chrono::milliseconds(7500);
    storming = false;
    storm.join();
    ASSERT_TRUE(status) << "the Esc was not acted on during the storm";
    EXPECT_EQ(describe(*status), "exit 0");
    EXPECT_TRUE(storm_still_on);
    EXPECT_GT(signals_after_esc.load(), 0);
    EXPECT_LT(took_ms, 2000);
    EXPECT_EQ(count_of(terminal->sequences(), from, "CSI 2J"), 0u) << "drawn again for a size that did not change";
    EXPECT_EQ(menu_difference(*terminal, 1), "") << screen();
    expect_terminal_handed_back();
}

enum class Moment { during_a_fade, in_a_closing_prompt };

class VaqappSilentHangUp : public VaqappOutput, public ::testing::WithParamInterface<Moment> {};

// The terminal goes and no SIGHUP comes: every wait notices, and the end is
// the hang-up's, 129, even where a key would have ended the program with 0.
TEST_P(VaqappSilentHangUp, EndsAsAHangUp)
{
    TerminalOptions options{};
    options.passes_hang_up_on = false;
    start(options);
    if (GetParam() == Moment::during_a_fade) {
        ASSERT_NO_FATAL_FAILURE(wait_for_title_fade_out());
    } else {
        ASSERT_NO_FATAL_FAILURE(reach_menu());
        terminal->send("\x1b[B\r");  // old school: the rejection screen and its prompt
        ASSERT_NO_FATAL_FAILURE(wait_for_key_prompt());
    }
    const Clock::time_point closed = Clock::now();
    terminal->close_master();
    const std::optional<ExitStatus> status = terminal->wait_exit_unread(5000);
    ASSERT_TRUE(status) << "vaqapp runs on without its terminal";
    EXPECT_EQ(status->shell_code(), 129) << describe(*status);
    // The fade and the next one would take another 4 s or more.
    EXPECT_LT(milliseconds_since(closed), 2000);
}

INSTANTIATE_TEST_SUITE_P(Moments, VaqappSilentHangUp,
                         ::testing::Values(Moment::during_a_fade, Moment::in_a_closing_prompt), [](const auto& info) {
                             return info.param == Moment::during_a_fade ? "DuringAFade" : "InAClosingPrompt";
                         });

}  // namespace
