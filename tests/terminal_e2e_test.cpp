// The shipped vaqapp in a pseudo-terminal of 80x25, every byte it writes
// parsed by a real terminal emulator: what a person would see, cell by cell
// in 24-bit colour, plus the application file, the exit code, the terminal
// modes left behind and the keys left unread.
//
// The runs are real time (the fades and the key prompt take seconds), so
// each waits for what it expects to see with a generous deadline instead of
// sleeping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expected_application.h"
#include "tests/support/random_streams.h"
#include "terminal_harness.h"
#include "terminal_screen_checks.h"
#include "vaqapp_terminal.h"

namespace {

const std::vector<std::string> completion_lines = {
    "^15y^09o^01u have completed the application bitch! conta^09c^15t",
    "^15t^09h^01e file has been saved as VAQAPP.A^09P^15P",
    "^15e^09i^01ther \"qx\" or \"_3m\" on irc, or find other way ^09t^15o",
    "^15c^09o^01ntact torvalune or quorbel^09i^15x.",
};

const std::vector<std::string> rejection_lines = {
    "^15s^09o^01rry bitz, vaq doesnt adcept old skewl ascii artis^09t^15s.",
    "^15y^09o^01ur ass is just going tew have tew find another gRe^09w^15P",
    "^15 -VaQ",
};

// --- the menu ---

TEST_F(VaqappTerminal, MenuSwitchesInPlaceAndEscLeavesItOnScreen)
{
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    EXPECT_EQ(cursor_text(terminal->cursor()), "(1,12)");
    EXPECT_TRUE(terminal->cursor_visible());

    terminal->send("\x1b[B");  // Down
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(2));
    ASSERT_TRUE(terminal->wait_for([&] { return terminal->cursor() == std::make_pair(1, 6); }, 2000))
        << screen();
    EXPECT_TRUE(terminal->cursor_visible());
    terminal->send("\x1b[A");  // Up
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(1));

    terminal->send("\x1b");  // Esc
    const ExitStatus status = wait_exit();
    EXPECT_EQ(describe(status), "exit 0");
    EXPECT_EQ(menu_difference(*terminal, 1), "") << screen();
    EXPECT_EQ(cursor_text(terminal->cursor()), "(1,12)");
    expect_terminal_handed_back();
    EXPECT_EQ(terminal->read_unread_input(), "");
    EXPECT_FALSE(file_content(folder.file("vaqapp.app")));
}

TEST_F(VaqappTerminal, WholeApplicationWritesTheFileAndLeavesTheLastKeyUnread)
{
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(answer_every_question());
    const bool completed =
        terminal->wait_for([&] { return lines_difference(*terminal, completion_lines).empty(); }, screen_wait_ms);
    ASSERT_TRUE(completed) << lines_difference(*terminal, completion_lines) << screen();
    EXPECT_EQ(file_content(folder.file("vaqapp.app")), expected_application_file(every_answer()));

    ASSERT_NO_FATAL_FAILURE(wait_for_key_prompt());
    terminal->send("x");
    const ExitStatus status = wait_exit();
    EXPECT_EQ(describe(status), "exit 0");
    EXPECT_EQ(lines_difference(*terminal, completion_lines), "") << screen();
    EXPECT_EQ(cursor_text(terminal->cursor()), "(62,24)");
    expect_terminal_handed_back();
    EXPECT_EQ(terminal->read_unread_input(), "x");
}

TEST_F(VaqappTerminal, OldSchoolIsRejectedAndTheLastKeyStaysUnread)
{
    start();
    ASSERT_NO_FATAL_FAILURE(choose_old_school());
    const bool rejected =
        terminal->wait_for([&] { return lines_difference(*terminal, rejection_lines).empty(); }, screen_wait_ms);
    ASSERT_TRUE(rejected) << lines_difference(*terminal, rejection_lines) << screen();
    ASSERT_NO_FATAL_FAILURE(wait_for_key_prompt());
    terminal->send("q");
    const ExitStatus status = wait_exit();
    EXPECT_EQ(describe(status), "exit 0");
    EXPECT_EQ(lines_difference(*terminal, rejection_lines), "") << screen();
    EXPECT_EQ(terminal->text_at(16, 24, 46), plain_prompt);
    EXPECT_EQ(cursor_text(terminal->cursor()), "(62,24)");
    expect_terminal_handed_back();
    EXPECT_EQ(terminal->read_unread_input(), "q");
    EXPECT_FALSE(file_content(folder.file("vaqapp.app")));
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

TEST_P(VaqappEndSignal, DuringAFadeRestoresTheTerminal)
{
    start();
    ReferenceCell reference{};
    ASSERT_NO_FATAL_FAILURE(wait_for_title_fade_out(&reference));
    terminal->signal_job(GetParam());
    const ExitStatus status = wait_exit();
    EXPECT_EQ(status.shell_code(), 128 + GetParam()) << describe(status);
    expect_terminal_handed_back();
    EXPECT_EQ(terminal->cell(reference.column, reference.row).foreground, reference.colour)
        << "the screen left behind is not at full brightness" << screen();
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

TEST_F(VaqappTerminal, CtrlZStopsWithTheTerminalRestoredAndContinueDrawsAgain)
{
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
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

    terminal->send("\x1b[B");
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(2));
    terminal->send("\x1b");
    const ExitStatus status = wait_exit();
    EXPECT_EQ(describe(status), "exit 0");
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
    ASSERT_TRUE(status) << "vaqapp still runs 3 s after the hang-up, state " << terminal->job_state()
                        << ", CPU " << terminal->job_cpu_us() - cpu_before_us << " us since";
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

// --- a FIFO named vaqapp.app ---

TEST_F(VaqappTerminal, AFifoNobodyReadsEndsWithTheRuntimeErrorAtTheCursor)
{
    ASSERT_EQ(mkfifo(folder.file("vaqapp.app").c_str(), 0644), 0);
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(answer_every_question());
    const ExitStatus status = wait_exit();
    EXPECT_EQ(describe(status), "exit 6");
    // Written at the cursor, column 1 of row 25 after the tenth Enter, over
    // the form, whose bottom frame goes on after it; its line end scrolls
    // the form up a row.
    EXPECT_EQ(terminal->text_at(1, 24, 40), "Runtime error 006 at create vaqapp.app.\"") << screen();
    EXPECT_EQ(cursor_text(terminal->cursor()), "(1,25)");
    EXPECT_EQ(coded_difference(*terminal, 21, 21, questions[9].coded, 15, 0), "") << screen();
    expect_terminal_handed_back();
}

// The test holds the FIFO's reading end, the pipe filled to its last byte
// first: vaqapp opens the file at once, and its first write waits until the
// test reads.
class FullFifo {
public:
    explicit FullFifo(const std::string& path)
    {
        if (mkfifo(path.c_str(), 0644) != 0)
            return;
        fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // a reader and a writer of its own
        const std::string filler(4096, 'f');
        for (std::size_t size : {filler.size(), std::size_t{1}}) {
            for (ssize_t written = 0; fd_ >= 0 && (written = write(fd_, filler.data(), size)) > 0;)
                filler_bytes_ += static_cast<std::size_t>(written);
        }
    }
    ~FullFifo()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FullFifo(const FullFifo&) = delete;
    FullFifo& operator=(const FullFifo&) = delete;

    bool full() const { return fd_ >= 0 && filler_bytes_ > 0; }
    // Reads what waits now; what came after the filler so far.
    std::string read_past_filler()
    {
        char bytes[4096];
        for (ssize_t got = 0; (got = read(fd_, bytes, sizeof bytes)) > 0;)
            read_.append(bytes, static_cast<std::size_t>(got));
        return read_.size() > filler_bytes_ ? read_.substr(filler_bytes_) : std::string();
    }

private:
    int fd_ = -1;
    std::size_t filler_bytes_ = 0;
    std::string read_;
};

// What comes while vaqapp waits to write its file: each is acted on as
// anywhere else in the program, and the write is made again.
enum class WhileWriting { window_resized, ctrl_z, ctrl_c, sigterm };

class VaqappInterruptedWrite : public VaqappTerminal, public ::testing::WithParamInterface<WhileWriting> {
protected:
    bool waits_in_file_write() const
    {
        const std::optional<TerminalSession::SystemCall> call = terminal->job_system_call();
        return call && call->number == SYS_write && call->first_argument > STDERR_FILENO;
    }
    void wait_for_file_write(const char* when)
    {
        ASSERT_TRUE(terminal->wait_for([&] { return waits_in_file_write(); }, 5000))
            << "not waiting to write vaqapp.app " << when << screen();
    }
    bool size_notice_shown() const
    {
        const std::string text = terminal->screen_text();
        return text.find("80\u00D725") != std::string::npos && text.find("60\u00D720") != std::string::npos;
    }
};

TEST_P(VaqappInterruptedWrite, ActsOnTheSignalAndWritesTheFileWhenRead)
{
    FullFifo fifo(folder.file("vaqapp.app"));
    ASSERT_TRUE(fifo.full()) << "no FIFO to fill";
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(answer_every_question());
    ASSERT_NO_FATAL_FAILURE(wait_for_file_write("after the tenth answer"));

    switch (GetParam()) {
    case WhileWriting::window_resized:
        terminal->resize(60, 20);
        ASSERT_TRUE(terminal->wait_for([&] { return size_notice_shown(); }, 5000)) << screen();
        ASSERT_NO_FATAL_FAILURE(wait_for_file_write("after the notice"));
        terminal->resize(80, 25);
        ASSERT_NO_FATAL_FAILURE(wait_for_question(9));
        break;
    case WhileWriting::ctrl_z:
        terminal->send("\x1a");
        ASSERT_TRUE(terminal->wait_for([&] { return terminal->job_state() == 'T'; }, 5000)) << "vaqapp did not stop";
        terminal->pump(100);
        expect_terminal_handed_back();
        terminal->feed_emulator("\x1b[H\x1b[2J");
        terminal->signal_job_group(SIGCONT);
        ASSERT_NO_FATAL_FAILURE(wait_for_question(9));
        ASSERT_NO_FATAL_FAILURE(wait_for_file_write("after continuing"));
        break;
    case WhileWriting::ctrl_c:
        // Noted; it takes effect at the next screen write, after the file.
        terminal->send("\x03");
        ASSERT_NO_FATAL_FAILURE(wait_for_file_write("after Ctrl-C"));
        break;
    case WhileWriting::sigterm:
        terminal->signal_job(SIGTERM);
        EXPECT_EQ(wait_exit().shell_code(), 143);
        expect_terminal_handed_back();
        EXPECT_EQ(fifo.read_past_filler(), "") << "vaqapp.app written after the end";
        return;
    }

    const std::string expected_file = expected_application_file(every_answer());
    const bool read = terminal->wait_for([&] { return fifo.read_past_filler().size() >= expected_file.size(); }, 5000);
    EXPECT_TRUE(read) << "vaqapp.app gave " << fifo.read_past_filler().size() << " bytes" << screen();
    EXPECT_EQ(fifo.read_past_filler(), expected_file);

    if (GetParam() == WhileWriting::ctrl_c) {
        const ExitStatus status = wait_exit();
        EXPECT_EQ(describe(status), "exit 255");
        EXPECT_EQ(terminal->text_at(1, 1, 3), "y^C") << "not at the completion screen's first write" << screen();
        expect_terminal_handed_back();
        return;
    }
    const bool completed =
        terminal->wait_for([&] { return lines_difference(*terminal, completion_lines).empty(); }, screen_wait_ms);
    ASSERT_TRUE(completed) << lines_difference(*terminal, completion_lines) << screen();
    ASSERT_NO_FATAL_FAILURE(wait_for_key_prompt());
    terminal->send("x");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
    expect_terminal_handed_back();
}

INSTANTIATE_TEST_SUITE_P(Signals, VaqappInterruptedWrite,
                         ::testing::Values(WhileWriting::window_resized, WhileWriting::ctrl_z, WhileWriting::ctrl_c,
                                           WhileWriting::sigterm),
                         [](const auto& info) {
                             switch (info.param) {
                             case WhileWriting::window_resized: return "WindowResized";
                             case WhileWriting::ctrl_z: return "CtrlZ";
                             case WhileWriting::ctrl_c: return "CtrlC";
                             case WhileWriting::sigterm: return "Sigterm";
                             }
                             return "";
                         });

// --- sizes and surroundings ---

TEST_F(VaqappTerminal, TooSmallATerminalGetsANoticeUntilEnlarged)
{
    start(60, 20);
    const auto notice_shown = [&] {
        const std::string text = terminal->screen_text();
        return text.find("80\u00D725") != std::string::npos && text.find("60\u00D720") != std::string::npos;
    };
    ASSERT_TRUE(terminal->wait_for(notice_shown, 5000)) << screen();
    // The notice stays while the program goes on behind it, past the point
    // where the title picture comes.
    EXPECT_FALSE(terminal->wait_for([&] { return !notice_shown(); }, 4000)) << screen();

    terminal->resize(80, 25);
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
    EXPECT_FALSE(notice_shown()) << screen();
    EXPECT_NE(find_title_glyph(*terminal).row, 0) << "no title picture" << screen();
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(1));
    terminal->send("\x1b");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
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
    EXPECT_FALSE(file_content(folder.file("vaqapp.app")));
}

INSTANTIATE_TEST_SUITE_P(Runs, VaqappWithoutTerminal,
                         ::testing::Values(NoTerminalCase{"InputFromDevNull", false, false},
                                           NoTerminalCase{"OutputToAPipe", true, false},
                                           NoTerminalCase{"InputFromDevNullOutputToTerminal", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- every key a keyboard gives ---

// Code page 437's characters 128 to 255 as a terminal sends them.
const std::vector<std::string> cp437_upper_half = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

// What typing does to one answer: the bytes sent, the glyphs echoed, the
// bytes kept in the file.
struct TypedAnswer {
    std::string sent;
    std::vector<std::string> shown;
    std::string kept;
};

TypedAnswer ascii_answer(int first, int last)
{
    TypedAnswer answer{};
    for (int code = first; code <= last; ++code) {
        answer.sent += static_cast<char>(code);
        answer.shown.emplace_back(1, static_cast<char>(code));
        answer.kept += static_cast<char>(code);
    }
    return answer;
}

TypedAnswer cp437_answer(int first, int last)
{
    TypedAnswer answer{};
    for (int code = first; code <= last; ++code) {
        const std::string& glyph = cp437_upper_half[static_cast<std::size_t>(code - 128)];
        answer.sent += glyph;
        answer.shown.push_back(glyph);
        answer.kept += static_cast<char>(code);
    }
    return answer;
}

// Control characters as Ctrl and a letter (Ctrl-C, Ctrl-Z and Ctrl-\ are
// signals; Ctrl-M and Ctrl-J are Enter, Ctrl-[ is Esc), Ctrl-@, characters
// that code page 437 lacks, Backspace both ways: none shows, none is kept.
TypedAnswer control_answer()
{
    using namespace std::string_literals;
    TypedAnswer answer{};
    answer.sent = "a\x01\x02\x04\x05\x06\x07\x09\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"s +
                  "b\x00"s + "c\x1d\x1e\x1f" + "d" + "€😀" + "e\x7f" + "f\x08";
    answer.shown = {"a", "b", "c", "d"};
    answer.kept = "abcd";
    return answer;
}

// Cursor, editing and function keys in the forms terminals send them, with
// and without modifiers, and sequences that are no key: none shows.
TypedAnswer sequence_answer()
{
    TypedAnswer answer{};
    answer.sent = std::string("k") + "\x1b[A\x1b[B\x1b[C\x1b[D" + "\x1bOA\x1bOB\x1bOC\x1bOD" +
                  "\x1b[H\x1b[F\x1bOH\x1bOF" + "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~" +
                  "\x1bOP\x1bOQ\x1bOR\x1bOS" + "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~" +
                  "\x1b[1;2A\x1b[1;5D\x1b[3;5~\x1b[1;2P\x1b[15;3~\x1b[11~\x1b[12~" + "\x1b[I\x1b[O\x1b[99z" +
                  "m";
    answer.shown = {"k", "m"};
    answer.kept = "km";
    return answer;
}

// What the program sent since `from` that is not plain drawing: modes,
// strings, other controls.
std::string unexpected_sequences(const std::vector<std::string>& sequences, std::size_t from)
{
    std::string unexpected;
    for (std::size_t i = from; i < sequences.size(); ++i) {
        const std::string& sequence = sequences[i];
        const bool drawing = sequence.rfind("CSI ", 0) == 0 && sequence.size() > 4 && sequence[4] != '?' &&
                             sequence[4] != '>' && sequence[4] != '=' &&
                             std::string_view("mHJKABCDGd").find(sequence.back()) != std::string_view::npos;
        const bool cursor_style = sequence.rfind("CSI ", 0) == 0 && sequence.size() >= 6 &&
                                  sequence.substr(sequence.size() - 2) == " q";
        const bool allowed_mode = sequence == "CSI ?25h" || sequence == "CSI ?25l" || sequence == "CSI ?2026h" ||
                                  sequence == "CSI ?2026l";
        const bool line_control = sequence == "C0 13" || sequence == "C0 10" || sequence == "C0 8";
        if (!drawing && !cursor_style && !allowed_mode && !line_control)
            unexpected += sequence + "; ";
    }
    return unexpected;
}

std::string unexpected_properties(const std::vector<std::string>& changes, std::size_t from)
{
    std::string unexpected;
    for (std::size_t i = from; i < changes.size(); ++i) {
        const std::string& change = changes[i];
        if (change.rfind("cursorvisible=", 0) != 0 && change.rfind("cursorshape=", 0) != 0 &&
            change.rfind("cursorblink=", 0) != 0)
            unexpected += change + "; ";
    }
    return unexpected;
}

TEST_F(VaqappTerminal, EveryKeyShowsItsGlyphOrNothingAndOnlyCharactersAreKept)
{
    start();
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
    const std::size_t sequences_from = terminal->sequences().size();
    const std::size_t properties_from = terminal->property_changes().size();
    const int bells_before = terminal->bells();

    // The title line: echoed from column 62 of row 24, thrown away.
    const GlyphGrid title = glyph_grid(*terminal);
    terminal->send(std::string("é\x01½\x1b[A░\x1bOP²\x1b[15~ß\x13\x11") + "A\x1b[1;5Cz\t~");
    const std::string title_echo = "é½░²ßAz~";
    ASSERT_TRUE(terminal->wait_for([&] { return terminal->text_at(62, 24, 8) == title_echo; }, 8000))
        << "title line echo: " << terminal->text_at(62, 24, 19) << screen();
    terminal->pump(300);  // anything stray that would follow
    EXPECT_EQ(terminal->text_at(62, 24, 8), title_echo);
    EXPECT_EQ(grid_difference(title, glyph_grid(*terminal), 24, 62, 69), "") << screen();
    EXPECT_EQ(terminal->text_at(16, 24, 46), plain_prompt);

    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(1));
    terminal->send("\r");

    std::vector<TypedAnswer> answers = {
        ascii_answer(33, 64),  ascii_answer(65, 96), ascii_answer(32, 32), cp437_answer(128, 159),
        cp437_answer(160, 191), cp437_answer(192, 223), cp437_answer(224, 255), control_answer(),
        sequence_answer(),
    };
    const TypedAnswer lower_case = ascii_answer(97, 126);
    answers[2].sent += lower_case.sent;
    answers[2].shown.insert(answers[2].shown.end(), lower_case.shown.begin(), lower_case.shown.end());
    answers[2].kept += lower_case.kept;

    std::vector<std::string> kept;
    for (std::size_t k = 0; k < answers.size(); ++k) {
        ASSERT_NO_FATAL_FAILURE(wait_for_question(k));
        const GlyphGrid before = glyph_grid(*terminal);
        terminal->send(answers[k].sent);
        ASSERT_NO_FATAL_FAILURE(wait_for_echo(answers[k].shown)) << "answer " << k + 1;
        terminal->pump(300);
        ASSERT_NO_FATAL_FAILURE(wait_for_echo(answers[k].shown)) << "answer " << k + 1;
        EXPECT_EQ(grid_difference(before, glyph_grid(*terminal), 24, 22, 60), "") << "answer " << k + 1 << screen();
        terminal->send("\r");
        kept.push_back(answers[k].kept);
    }
    // A lone Esc takes back the whole line.
    ASSERT_NO_FATAL_FAILURE(wait_for_question(9));
    terminal->send("gone");
    ASSERT_NO_FATAL_FAILURE(wait_for_echo({"g", "o", "n", "e"}));
    terminal->send("\x1b");
    ASSERT_NO_FATAL_FAILURE(wait_for_echo({}));
    terminal->send("kept\r");
    kept.push_back("kept");

    const std::string expected_file = expected_application_file(kept);
    const bool written = terminal->wait_for(
        [&] { return file_content(folder.file("vaqapp.app")).value_or("") == expected_file; }, 5000);
    EXPECT_TRUE(written) << "vaqapp.app holds:\n" << file_content(folder.file("vaqapp.app")).value_or("(none)");

    EXPECT_EQ(unexpected_sequences(terminal->sequences(), sequences_from), "");
    EXPECT_EQ(unexpected_properties(terminal->property_changes(), properties_from), "");
    EXPECT_EQ(terminal->bells(), bells_before);
    EXPECT_EQ(terminal->scrolled_lines(), 0);

    terminal->signal_job(SIGTERM);  // the completion screen is another test's
    EXPECT_EQ(wait_exit().shell_code(), 143);
    expect_terminal_handed_back();
}

TEST_F(VaqappTerminal, APasteAndLineNoiseNeitherCrashNorLeakIntoTheAnswers)
{
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(0));
    const std::size_t properties_from = terminal->property_changes().size();

    // A paste of 10,000 characters: the first 126 are the answer.
    std::string paste;
    for (int i = 0; i < 10000; ++i)
        paste.push_back(static_cast<char>('a' + i % 26));
    terminal->send(paste + "\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(1));

    // Noise, then quiet: whatever is left of a sequence is dropped, a lone
    // Esc takes back what the noise typed, and the answer is what follows.
    // (The echo of the noise's characters may have wrapped into row 25, where
    // taking it back cannot reach row 24; only the answer is checked.)
    terminal->send(line_noise(20000));
    let_time_pass(500);
    EXPECT_FALSE(terminal->ended()) << describe(terminal->wait_exit(0).value_or(ExitStatus{}));
    terminal->send("\x1b");
    let_time_pass(200);
    terminal->send("ok");
    terminal->pump(200);
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(2));

    // Sequences run together straight into the answer: none leaves a byte.
    terminal->send(sequences_without_characters(2000) + "fine");
    terminal->pump(200);
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(3));
    terminal->send(std::string(7, '\r'));

    std::vector<std::string> answers(10);
    answers[0] = paste.substr(0, 126);
    answers[1] = "ok";
    answers[2] = "fine";
    const std::string expected_file = expected_application_file(answers);
    const bool written = terminal->wait_for(
        [&] { return file_content(folder.file("vaqapp.app")).value_or("") == expected_file; }, 5000);
    EXPECT_TRUE(written) << "vaqapp.app holds:\n" << file_content(folder.file("vaqapp.app")).value_or("(none)");
    EXPECT_EQ(unexpected_properties(terminal->property_changes(), properties_from), "");

    terminal->signal_job(SIGTERM);
    EXPECT_EQ(wait_exit().shell_code(), 143);
    expect_terminal_handed_back();
}

// --- keys with modifiers, and what is no key ---

// Keys of their own on a PC, which the menu ignores, each followed by a
// Down that must switch the highlight: a key that switched too, or ended
// the program, shows as a highlight that does not alternate.
TEST_F(VaqappTerminal, AltAndCtrlFormsOfKeysChangeNothingInTheMenu)
{
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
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
        const bool switched =
            terminal->wait_for([&] { return menu_difference(*terminal, selection).empty(); }, 3000);
        ASSERT_TRUE(switched) << name << " acted in the menu" << screen();
        ASSERT_FALSE(terminal->ended()) << name << " ended the program";
    }
    terminal->send("\x1b");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
    EXPECT_FALSE(file_content(folder.file("vaqapp.app")));
}

TEST_F(VaqappTerminal, AltKeysNeitherTypeNorWipeAnAnswer)
{
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(0));
    terminal->send("ab");
    ASSERT_NO_FATAL_FAILURE(wait_for_echo({"a", "b"}));
    // Alt+M, Alt+Shift+X, Alt+O and Alt+[ (which wait for the escape
    // timeout, as they may begin sequences), Alt+F1 as urxvt sends it.
    for (const std::string bytes : {"\x1bm", "\x1bX", "\x1bO", "\x1b[", "\x1b\x1b[11~"}) {
        terminal->send(bytes);
        let_time_pass(150);
    }
    terminal->send("c\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(1));
    terminal->send(std::string(9, '\r'));
    std::vector<std::string> answers(10);
    answers[0] = "abc";
    const std::string expected_file = expected_application_file(answers);
    const bool written = terminal->wait_for(
        [&] { return file_content(folder.file("vaqapp.app")).value_or("") == expected_file; }, 5000);
    EXPECT_TRUE(written) << "vaqapp.app holds:\n" << file_content(folder.file("vaqapp.app")).value_or("(none)");
    terminal->signal_job(SIGTERM);
    EXPECT_EQ(wait_exit().shell_code(), 143);
}

// alacritty sends the keypad's Enter as LF.
TEST_F(VaqappTerminal, LineFeedEndsTheTitleLineAndEveryAnswer)
{
    start();
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
    terminal->send("\n");
    ASSERT_NO_FATAL_FAILURE(wait_for_menu(1));
    terminal->send("\r");
    std::vector<std::string> answers;
    for (std::size_t k = 0; k < questions.size(); ++k) {
        ASSERT_NO_FATAL_FAILURE(wait_for_question(k));
        terminal->send(questions[k].answer + "\n");
        answers.push_back(questions[k].answer);
    }
    const bool completed =
        terminal->wait_for([&] { return lines_difference(*terminal, completion_lines).empty(); }, screen_wait_ms);
    ASSERT_TRUE(completed) << lines_difference(*terminal, completion_lines) << screen();
    EXPECT_EQ(file_content(folder.file("vaqapp.app")), expected_application_file(answers));
    ASSERT_NO_FATAL_FAILURE(wait_for_key_prompt());
    terminal->send("\n");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
    EXPECT_EQ(terminal->read_unread_input(), "\n");
}

// Only a key ends a key prompt: a focus report, a mouse report and an
// unknown sequence are none, and stay out of what is left for the shell.
// Shift+Tab is a key.
TEST_F(VaqappTerminal, OnlyAKeyEndsTheClosingScreen)
{
    start();
    ASSERT_NO_FATAL_FAILURE(choose_old_school());
    ASSERT_NO_FATAL_FAILURE(wait_for_key_prompt());
    terminal->send("\x1b[I\x1b[M !!\x1b[99z\x1b[O");
    // Longer than a sweep of the prompt, after which it looks for a key.
    EXPECT_FALSE(terminal->wait_for([&] { return terminal->ended(); }, 2500))
        << "ended by no key: " << describe(terminal->wait_exit(0).value_or(ExitStatus{}));
    terminal->send("\x1b[Z");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
    EXPECT_EQ(lines_difference(*terminal, rejection_lines), "") << screen();
    EXPECT_EQ(terminal->read_unread_input(), "\x1b[Z");
}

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
    terminal = std::make_unique<TerminalSession>(options);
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
    TerminalSession terminal(options);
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
