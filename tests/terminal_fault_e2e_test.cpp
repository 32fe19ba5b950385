// A fault (or a signal sent as if it were one) ends vaqapp where nothing can
// be drawn any more: the terminal still gets the end every other end sends,
// as the writer prepared it, and its modes back. Real time: each run goes
// as far as the title's key prompt, which sweeps with the cursor hidden (in
// palette mode with the terminal's palette set to the PC's), and the signal
// comes from outside.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/terminal_harness.h"
#include "tests/vaqapp_terminal.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

struct FaultCase {
    const char* name;
    int signal_number;
    TerminalAnswers answers;
    const char* term;  // TERM; COLORTERM=truecolor goes with it unless it is linux
    // The sequences of the end, in order, each named by its start; other
    // sequences may come between them (the sweep's last frame before it).
    std::vector<std::string> end;
    bool palette_mode;
    // It starts at 80x24 and takes the program's request for 80x25: the
    // end gives its size back.
    bool grows = false;
};

class VaqappFault : public VaqappTerminal, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override
    {
        rlimit no_core{0, 0};  // the job dies of the signal without leaving a core behind
        getrlimit(RLIMIT_CORE, &no_core);
        no_core.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &no_core);
    }
};

// Where each of `expected` comes, in order, among the sequences from `from`
// on; "" when all of them do, else the first that does not.
std::string missing_in_order(const std::vector<std::string>& sequences, std::size_t from,
                             const std::vector<std::string>& expected)
{
    std::size_t at = from;
    for (const std::string& start : expected) {
        const auto found = std::find_if(sequences.begin() + static_cast<std::ptrdiff_t>(at), sequences.end(),
                                        [&](const std::string& sequence) { return sequence.rfind(start, 0) == 0; });
        if (found == sequences.end())
            return start;
        at = static_cast<std::size_t>(found - sequences.begin()) + 1;
    }
    return "";
}

TEST_P(VaqappFault, SendsTheWritersWholeEndAndDiesOfTheSignal)
{
    const FaultCase& c = GetParam();
    if (c.signal_number == SIGSEGV && address_sanitizer)
        GTEST_SKIP() << "AddressSanitizer handles SIGSEGV itself";
    TerminalOptions options{};
    options.answers = c.answers;
    options.takes_size_requests = c.grows;
    options.rows = c.grows ? 24 : 25;
    options.environment = {std::string("TERM=") + c.term, "LANG=C.UTF-8"};
    if (std::string(c.term) != "linux")
        options.environment.push_back("COLORTERM=truecolor");
    start(options);
    ASSERT_NO_FATAL_FAILURE(wait_for_title_prompt());
    ASSERT_FALSE(terminal->cursor_visible()) << "the sweep runs with the cursor hidden";
    if (c.palette_mode) {
        bool set = false;
        for (int e = 0; e < 16; ++e)
            set = set || terminal->palette_entry(e) != terminal->default_palette_entry(e);
        ASSERT_TRUE(set) << "no palette entry set";
    }

    const std::size_t from = terminal->sequences().size();
    terminal->signal_job(c.signal_number);
    const ExitStatus status = wait_exit();
    EXPECT_EQ(status.shell_code(), 128 + c.signal_number) << describe(status);

    std::string sent;
    for (std::size_t i = from; i < terminal->sequences().size(); ++i)
        sent += terminal->sequences()[i] + "; ";
    EXPECT_EQ(missing_in_order(terminal->sequences(), from, c.end), "")
        << "not in the end, or not in its place, among: " << sent;
    EXPECT_EQ(terminal->byte_count(0x18), 1u) << "any sequence cut short is ended (CAN), once";
    std::size_t batch_open = 0;
    for (const std::string& sequence : terminal->sequences())
        batch_open = sequence == "CSI ?2026h" ? 1 : sequence == "CSI ?2026l" ? 0 : batch_open;
    EXPECT_EQ(batch_open, 0u) << "a synchronized batch left open";
    expect_terminal_handed_back();
    for (int e = 0; e < 16; ++e)
        EXPECT_EQ(terminal->palette_entry(e), terminal->default_palette_entry(e)) << "entry " << e;
    EXPECT_EQ(terminal->palette_resets(), 0) << "never a bare OSC 104";
    EXPECT_FALSE(terminal->cursor_colour()) << "the terminal's own cursor colour back";
    EXPECT_EQ(terminal->rows(), 25 - c.grows) << "its size back";
}

// In palette mode the entries set are given back as the terminal reported
// them, the cursor's shape as it reported it (libvterm's blinking block) and
// its colour reset; where the terminal said neither, the cursor is left
// alone. The Linux console's dialect has no synchronized output and a
// cursor style sequence of its own.
INSTANTIATE_TEST_SUITE_P(Ends, VaqappFault,
                         ::testing::Values(FaultCase{"PaletteModeAbortAtEightyByTwentyFour",
                                                     SIGABRT,
                                                     TerminalAnswers::palette,
                                                     "xterm-256color",
                                                     {"CSI ?2026l", "OSC 4;0;", "CSI 0m", "CSI 1 q", "OSC 112",
                                                      "CSI 8;24;80t", "CSI ?25h"},
                                                     true,
                                                     true},
                                           FaultCase{"TrueColourSegmentationFault",
                                                     SIGSEGV,
                                                     TerminalAnswers::attributes,
                                                     "xterm-256color",
                                                     {"CSI ?2026l", "CSI 0m", "CSI ?25h"},
                                                     false},
                                           FaultCase{"LinuxDialectIllegalInstruction",
                                                     SIGILL,
                                                     TerminalAnswers::attributes,
                                                     "linux",
                                                     {"CSI 0m", "CSI ?0c", "CSI ?25h"},
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
