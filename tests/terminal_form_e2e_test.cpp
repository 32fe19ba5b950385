// The shipped vaqapp's form in a pseudo-terminal of 80x25, every byte it
// writes parsed by a real terminal emulator: the ten answers as typed with
// every key a keyboard gives, the application file and the ways writing it
// can wait or fail, and the closing screens with the key left unread.
//
// Each run goes through the title and the menu to the form and on, some
// 15 to 23 s of real time; each waits for what it expects to see with a
// generous deadline instead of sleeping. A run carries every check that
// does not disturb the others, so that the screens are gone through as few
// times as they can be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/expected_application.h"
#include "tests/support/random_streams.h"
#include "tests/terminal_harness.h"
#include "tests/terminal_screen_checks.h"
#include "tests/vaqapp_terminal.h"

namespace {

const std::vector<std::string> rejection_lines = {
    "^15s^09o^01rry bitz, vaq doesnt adcept old skewl ascii artis^09t^15s.",
    "^15y^09o^01ur ass is just going tew have tew find another gRe^09w^15P",
    "^15 -VaQ",
};

// --- the whole form ---

// In a terminal that says what its cursor is, as xterm does: the PC's
// cursor, a steady underline in the white of the answer line, and the
// terminal's own (a steady block) back at the end.
TEST_F(VaqappTerminal, WholeApplicationWritesTheFileAndLeavesTheLastKeyUnread)
{
    TerminalOptions options{};
    options.answers = TerminalAnswers::palette;
    options.shown_before = "\x1b[2 q";
    start(options);
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(answer_every_question(pc_colour(15)));
    EXPECT_EQ(terminal->cursor_shape(), 2) << "an underline";
    EXPECT_FALSE(terminal->cursor_blinks());
    ASSERT_NO_FATAL_FAILURE(wait_for_completion());
    EXPECT_EQ(file_content(folder.application_file()), expected_application_file(every_answer()));

    ASSERT_NO_FATAL_FAILURE(wait_for_key_prompt());
    terminal->send("x");
    const ExitStatus status = wait_exit();
    EXPECT_EQ(describe(status), "exit 0");
    EXPECT_EQ(lines_difference(*terminal, completion_lines), "") << screen();
    EXPECT_EQ(cursor_text(terminal->cursor()), "(62,24)");
    expect_terminal_handed_back();
    EXPECT_EQ(terminal->cursor_shape(), 1) << "a block, as before";
    EXPECT_FALSE(terminal->cursor_blinks()) << "steady, as before";
    EXPECT_FALSE(terminal->cursor_colour()) << "the terminal's own colour back";
    EXPECT_EQ(terminal->read_unread_input(), "x");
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
    ASSERT_NO_FATAL_FAILURE(wait_for_completion());
    EXPECT_EQ(file_content(folder.application_file()), expected_application_file(answers));
    ASSERT_NO_FATAL_FAILURE(wait_for_key_prompt());
    terminal->send("\n");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
    EXPECT_EQ(terminal->read_unread_input(), "\n");
}

// --- every key a keyboard gives ---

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
        const std::string glyph = code_page_437_glyph(static_cast<unsigned char>(code));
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
    answer.sent = "a\x01\x02\x04\x05\x06\x07\x09\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"s + "b\x00"s +
                  "c\x1d\x1e\x1f" + "d" + "€😀" + "e\x7f" + "f\x08";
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
                  "\x1b[1;2A\x1b[1;5D\x1b[3;5~\x1b[1;2P\x1b[15;3~\x1b[11~\x1b[12~" + "\x1b[I\x1b[O\x1b[99z" + "m";
    answer.shown = {"k", "m"};
    answer.kept = "km";
    return answer;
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
        ascii_answer(33, 64),   ascii_answer(65, 96),   ascii_answer(32, 32),
        cp437_answer(128, 159), cp437_answer(160, 191), cp437_answer(192, 223),
        cp437_answer(224, 255), control_answer(),       sequence_answer(),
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
        [&] { return file_content(folder.application_file()).value_or("") == expected_file; }, 5000);
    EXPECT_TRUE(written) << "vaqapp.app holds:\n" << file_content(folder.application_file()).value_or("(none)");

    EXPECT_EQ(unexpected_sequences(terminal->sequences(), sequences_from), "");
    EXPECT_EQ(unexpected_properties(terminal->property_changes(), properties_from), "");
    EXPECT_EQ(terminal->bells(), bells_before);
    EXPECT_EQ(terminal->scrolled_lines(), 0);

    terminal->signal_job(SIGTERM);  // the completion screen is another test's
    EXPECT_EQ(wait_exit().shell_code(), 143);
    expect_terminal_handed_back();
}

// Alt with a key in an answer, a paste far longer than an answer, line
// noise and sequences without characters, each in an answer of its own:
// none ends the program, and the file holds only what was typed.
TEST_F(VaqappTerminal, AltKeysAPasteAndLineNoiseNeitherCrashNorLeakIntoTheAnswers)
{
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(0));
    const std::size_t properties_from = terminal->property_changes().size();

    // Alt+M, Alt+Shift+X, Alt+O and Alt+[ (which wait for the escape
    // timeout, as they may begin sequences), Alt+F1 as urxvt sends it:
    // they neither type nor take back.
    terminal->send("ab");
    ASSERT_NO_FATAL_FAILURE(wait_for_echo({"a", "b"}));
    for (const std::string bytes : {"\x1bm", "\x1bX", "\x1bO", "\x1b[", "\x1b\x1b[11~"}) {
        terminal->send(bytes);
        let_time_pass(150);
    }
    terminal->send("c\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(1));

    // A paste of 10,000 characters: the first 126 are the answer.
    std::string paste;
    for (int i = 0; i < 10000; ++i)
        paste.push_back(static_cast<char>('a' + i % 26));
    terminal->send(paste + "\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(2));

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
    ASSERT_NO_FATAL_FAILURE(wait_for_question(3));

    // Sequences run together straight into the answer: none leaves a byte.
    terminal->send(sequences_without_characters(2000) + "fine");
    terminal->pump(200);
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(4));
    terminal->send(std::string(6, '\r'));

    std::vector<std::string> answers(10);
    answers[0] = "abc";
    answers[1] = paste.substr(0, 126);
    answers[2] = "ok";
    answers[3] = "fine";
    const std::string expected_file = expected_application_file(answers);
    const bool written = terminal->wait_for(
        [&] { return file_content(folder.application_file()).value_or("") == expected_file; }, 5000);
    EXPECT_TRUE(written) << "vaqapp.app holds:\n" << file_content(folder.application_file()).value_or("(none)");
    EXPECT_EQ(unexpected_properties(terminal->property_changes(), properties_from), "");

    terminal->signal_job(SIGTERM);
    EXPECT_EQ(wait_exit().shell_code(), 143);
    expect_terminal_handed_back();
}

// --- a FIFO named vaqapp.app ---

TEST_F(VaqappTerminal, AFifoNobodyReadsEndsWithTheRuntimeErrorAtTheCursor)
{
    ASSERT_EQ(mkfifo(folder.application_file().c_str(), 0644), 0);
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
enum class WhileWriting { window_resized, ctrl_z, ctrl_c, sigterm, window_closed };

// One run's events, in turn, while the write waits. A resize and Ctrl-Z
// leave the run as it was and share one; Ctrl-C ends it at the completion
// screen, SIGTERM at once and the window closed without a hang-up signal
// at once too, each in a run of its own.
struct InterruptedWriteCase {
    const char* name;
    std::vector<WhileWriting> events;
};

class VaqappInterruptedWrite : public VaqappTerminal, public ::testing::WithParamInterface<InterruptedWriteCase> {
protected:
    // vaqapp.app open (only while it is written) and the job asleep in a
    // system call: waiting for room in the FIFO.
    bool waits_in_file_write() const
    {
        return terminal->job_has_open(folder.application_file()) && terminal->job_system_call().has_value();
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

    void act_while_writing(WhileWriting event, FullFifo& fifo)
    {
        switch (event) {
        case WhileWriting::window_resized:
            terminal->resize(60, 20);
            ASSERT_TRUE(terminal->wait_for([&] { return size_notice_shown(); }, 5000)) << screen();
            ASSERT_NO_FATAL_FAILURE(wait_for_file_write("after the notice"));
            terminal->resize(80, 25);
            ASSERT_NO_FATAL_FAILURE(wait_for_question(9));
            break;
        case WhileWriting::ctrl_z:
            terminal->send("\x1a");
            ASSERT_TRUE(terminal->wait_for([&] { return terminal->job_state() == 'T'; }, 5000))
                << "vaqapp did not stop";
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
            break;
        case WhileWriting::window_closed: {
            const auto closed = std::chrono::steady_clock::now();
            terminal->close_master();
            const std::optional<ExitStatus> status = terminal->wait_exit_unread(5000);
            ASSERT_TRUE(status) << "vaqapp waits on for room in vaqapp.app without its terminal";
            EXPECT_EQ(status->shell_code(), 129) << describe(*status);
            const auto took = std::chrono::steady_clock::now() - closed;
            EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
            EXPECT_EQ(fifo.read_past_filler(), "") << "vaqapp.app written after the end";
            break;
        }
        }
    }
};

TEST_P(VaqappInterruptedWrite, ActsOnTheSignalAndWritesTheFileWhenRead)
{
    FullFifo fifo(folder.application_file());
    ASSERT_TRUE(fifo.full()) << "no FIFO to fill";
    TerminalOptions options{};
    for (WhileWriting event : GetParam().events)  // the window closes without the job hearing of it
        options.passes_hang_up_on = options.passes_hang_up_on && event != WhileWriting::window_closed;
    start(options);
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\r");
    ASSERT_NO_FATAL_FAILURE(answer_every_question());
    ASSERT_NO_FATAL_FAILURE(wait_for_file_write("after the tenth answer"));

    bool break_noted = false;
    for (WhileWriting event : GetParam().events) {
        ASSERT_NO_FATAL_FAILURE(act_while_writing(event, fifo));
        if (event == WhileWriting::sigterm || event == WhileWriting::window_closed)
            return;
        break_noted = break_noted || event == WhileWriting::ctrl_c;
    }

    const std::string expected_file = expected_application_file(every_answer());
    const bool read = terminal->wait_for([&] { return fifo.read_past_filler().size() >= expected_file.size(); }, 5000);
    EXPECT_TRUE(read) << "vaqapp.app gave " << fifo.read_past_filler().size() << " bytes" << screen();
    EXPECT_EQ(fifo.read_past_filler(), expected_file);

    if (break_noted) {
        const ExitStatus status = wait_exit();
        EXPECT_EQ(describe(status), "exit 255");
        EXPECT_EQ(terminal->text_at(1, 1, 3), "y^C") << "not at the completion screen's first write" << screen();
        expect_terminal_handed_back();
        return;
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_completion());
    ASSERT_NO_FATAL_FAILURE(wait_for_key_prompt());
    terminal->send("x");
    EXPECT_EQ(describe(wait_exit()), "exit 0");
    expect_terminal_handed_back();
}

INSTANTIATE_TEST_SUITE_P(Signals, VaqappInterruptedWrite,
                         ::testing::Values(InterruptedWriteCase{"WindowResizedThenCtrlZ",
                                                                {WhileWriting::window_resized, WhileWriting::ctrl_z}},
                                           InterruptedWriteCase{"CtrlC", {WhileWriting::ctrl_c}},
                                           InterruptedWriteCase{"Sigterm", {WhileWriting::sigterm}},
                                           InterruptedWriteCase{"WindowClosed", {WhileWriting::window_closed}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the closing screens ---

TEST_F(VaqappTerminal, OldSchoolIsRejectedAndTheLastKeyStaysUnread)
{
    start();
    ASSERT_NO_FATAL_FAILURE(choose_old_school());
    const bool rejected = terminal->wait_for([&] { return lines_difference(*terminal, rejection_lines).empty(); },
                                             screen_wait_ms);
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
    EXPECT_FALSE(file_content(folder.application_file()));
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

}  // namespace
