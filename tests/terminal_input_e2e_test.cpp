// The shipped vaqapp's input in a pseudo-terminal of 80x25: what the
// terminal sends besides keys never takes the keys typed with it, the keys
// left unread go back to the shell only as they were typed and only at a
// normal end, and a flood of input that never makes a key neither fills the
// memory nor holds up the end.
//
// The runs are real time; each waits for what it expects to see with a
// generous deadline instead of sleeping, except where a pause is what is
// typed (let_time_pass).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/terminal_harness.h"
#include "tests/terminal_screen_checks.h"
#include "tests/vaqapp_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

long milliseconds_since(Clock::time_point then)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count());
}

const std::vector<std::string> rejection_lines = {
    "^15s^09o^01rry bitz, vaq doesnt adcept old skewl ascii artis^09t^15s.",
    "^15y^09o^01ur ass is just going tew have tew find another gRe^09w^15P",
    "^15 -VaQ",
};

// --- the start-up answers ---

// Typed at once while the start-up answers are awaited (a terminal that
// gives none, so the wait lasts its whole 300 ms): a line for the title,
// then Esc, and "x" 150 ms after it. The Esc is the menu's Esc, not Alt+X,
// and the "x" after it is left for the shell.
TEST_F(VaqappTerminal, AnEscTypedWhileTheAnswersAreAwaitedStaysAnEsc)
{
    TerminalOptions options{};
    options.answers = TerminalAnswers::nothing;
    start(options);
    terminal->send("t\r\x1b");
    let_time_pass(150);
    terminal->send("x");
    const std::optional<ExitStatus> status = terminal->wait_exit(screen_wait_ms);
    ASSERT_TRUE(status) << "the Esc did not end the menu" << screen();
    EXPECT_EQ(describe(*status), "exit 0");
    EXPECT_EQ(menu_difference(*terminal, 1), "") << screen();
    EXPECT_EQ(terminal->read_unread_input(), "x");
}

// --- strings the program did not ask for ---

// Alt+], Alt+P and Alt+_ followed at once by what may begin a string (a
// digit, '>', 'G'), in an answer of the form: what follows them once it is
// clear that no string is coming is keys again, and Enter moves the form
// on, whether it comes after a pause or with the rest.
struct UnaskedStringCase {
    const char* what;
    std::string typed;  // sent at once after "ab"
    bool pause_before_enter;
};

TEST_F(VaqappTerminal, AStringNobodyAskedForTakesNoKeyAfterIt)
{
    const UnaskedStringCase cases[] = {
        {"Alt+] then 4cd, a pause, Enter", "\x1b]4cd", true},
        {"Alt+P then >cd and Enter at once", "\x1bP>cd\r", false},
        {"Alt+_ then Gcd, a pause, Enter", "\x1b_Gcd", true},
        {"Alt+] then 4cd and Enter at once", "\x1b]4cd\r", false},
    };
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    terminal->send("\r");
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].what);
        ASSERT_NO_FATAL_FAILURE(wait_for_question(k));
        terminal->send("ab");
        ASSERT_NO_FATAL_FAILURE(wait_for_echo({"a", "b"}));
        terminal->send(cases[k].typed);
        if (cases[k].pause_before_enter) {
            let_time_pass(200);
            terminal->send("\r");
        }
        ASSERT_NO_FATAL_FAILURE(wait_for_question(k + 1));
    }
    terminal->signal_job(SIGTERM);
    EXPECT_EQ(wait_exit().shell_code(), 143);
    expect_terminal_handed_back();
}

// --- the keys left for the shell ---

// A text as its runs of one byte, "A99 B100 C100 ...", to say what came in
// which order.
std::string runs(const std::string& text)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find_first_not_of(text[at], at), text.size());
        shown += (shown.empty() ? "" : " ") + std::string(1, text[at]) + std::to_string(end - at);
        at = end;
    }
    return shown;
}

class VaqappHandBack : public VaqappTerminal {
protected:
    // Old school chosen: the rejection screen's prompt, which the first key
    // ends at a normal end; what is typed is sent as the menu fades out.
    void type_for_the_rejection_screen(const std::string& typed)
    {
        ASSERT_NO_FATAL_FAILURE(choose_old_school());
        terminal->send(typed);
        const ExitStatus status = wait_exit();
        EXPECT_EQ(describe(status), "exit 0");
        EXPECT_EQ(lines_difference(*terminal, rejection_lines), "") << screen();
        expect_terminal_handed_back();
    }
};

// What goes back is whole keys only (the "x" that ended the prompt among
// them): not a sequence that made no key, however long, not one abandoned
// for the next, not the start of a string cut off at the end.
TEST_F(VaqappHandBack, OnlyWholeKeysGoBack)
{
    start();
    const std::string sequence_of_20000_digits = "\x1b[" + std::string(20000, '1') + "~";
    ASSERT_NO_FATAL_FAILURE(
        type_for_the_rejection_screen("xq" + sequence_of_20000_digits + "r\x1b[1;5\x1b]11;rgb:0000/00"));
    EXPECT_EQ(terminal->read_unread_input(), "xqr");
}

// More than the terminal's input queue holds (4,095 bytes on Linux) typed
// ahead: the first key ends the prompt and is left unread, as the keys
// after it are; they go back in the order typed, the program's own first
// and then those the terminal still held, as many as the queue takes.
TEST_F(VaqappHandBack, KeysGoBackInTheOrderTypedAsManyAsTheInputQueueHolds)
{
    start();
    std::string typed;  // 45 runs of 100 letters, A to Z then a to s
    for (int k = 0; k < 4500; ++k)
        typed += static_cast<char>(k < 2600 ? 'A' + k / 100 : 'a' + (k - 2600) / 100);
    ASSERT_NO_FATAL_FAILURE(type_for_the_rejection_screen(typed));
    const std::string handed_back = terminal->read_unread_input();
    EXPECT_EQ(runs(handed_back), runs(typed.substr(0, 4095)));
}

// --- floods ---

// What the terminal sends without end: the start of a sequence, then a
// body that never ends it.
struct FloodCase {
    const char* name;
    std::string start;
    std::string body;
};

class VaqappFlood : public VaqappTerminal, public ::testing::WithParamInterface<FloodCase> {
protected:
    // `bytes` of the body, as fast as the program takes them; false when the
    // program ended (or stopped reading) first.
    bool flood(std::size_t bytes)
    {
        std::string chunk;
        while (chunk.size() < 65536)
            chunk += GetParam().body;
        try {
            for (std::size_t sent = 0; sent < bytes; sent += chunk.size())
                terminal->send(chunk);
        } catch (const std::runtime_error&) {
            return false;
        }
        return true;
    }
};

// In the menu, 16 MiB of a sequence that never ends: the memory stays where
// it was, and SIGTERM ends the program at once while the flood goes on.
TEST_P(VaqappFlood, NeitherFillsTheMemoryNorHoldsUpTheEnd)
{
    start();
    ASSERT_NO_FATAL_FAILURE(reach_menu());
    const long resident_before_kib = terminal->job_resident_kib();
    terminal->send(GetParam().start);
    ASSERT_TRUE(flood(16 << 20)) << "vaqapp stopped reading" << screen();
    const long growth_kib = terminal->job_resident_kib() - resident_before_kib;
    EXPECT_LT(growth_kib, 2048) << "resident memory grew by " << growth_kib << " KiB";

    const Clock::time_point signalled = Clock::now();
    terminal->signal_job(SIGTERM);
    flood(std::size_t{1} << 30);  // until it ends
    const std::optional<ExitStatus> status = terminal->wait_exit(exit_wait_ms);
    ASSERT_TRUE(status) << "vaqapp still runs after SIGTERM";
    EXPECT_EQ(status->shell_code(), 143) << describe(*status);
    EXPECT_LT(milliseconds_since(signalled), 2000) << "SIGTERM acted on late";
    expect_terminal_handed_back();
}

INSTANTIATE_TEST_SUITE_P(Sequences, VaqappFlood,
                         ::testing::Values(FloodCase{"UnterminatedCsi", "\x1b[", "1;"},
                                           FloodCase{"UnterminatedOsc52", "\x1b]52;c;",
                                                     "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo="}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
