// The terminal device's session in-process, on the rig's clock, with
// libvterm at the far end of a modelled link (tests/session/session_rig.h):
// how long start-up waits for the terminal's answers and what colours they
// give, what one read makes of the terminal's bytes, the whole job over
// links near and far, and the end, after which nothing may be left for the
// shell. Every run takes milliseconds, however long its link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/code_page_437.h"
#include "tests/session/session_rig.h"
#include "tests/support/printable_bytes.h"

namespace {

using std::chrono::milliseconds;

const RecordedJob& whole_application()
{
    static const RecordedJob job = record_job(whole_application_keys());
    return job;
}

const ConsoleFrame& first_frame(const RecordedJob& job)
{
    for (const JobStep& step : job.steps)
        if (step.kind == JobStep::Kind::present)
            return step.frame;
    throw std::logic_error("a job without a frame");
}

std::string frame_row(const ConsoleFrame& frame, int row)
{
    std::string text;
    for (int column = 0; column < screen_columns; ++column)
        text += cp437_glyph_utf8(frame.cells[static_cast<std::size_t>(((row - 1) * screen_columns + column) * 2)]);
    return text;
}

// The first row the far end shows otherwise than the frame; "" when none.
std::string rows_unlike(const SessionRig& rig, const ConsoleFrame& frame)
{
    for (int row = 1; row <= screen_rows; ++row)
        if (rig.far().row_text(row) != frame_row(frame, row))
            return "row " + std::to_string(row) + ": far end \"" + rig.far().row_text(row) + "\", frame \"" +
                   frame_row(frame, row) + "\"";
    return "";
}

// The keys of a job as the session is to push them: every code read.
std::string codes_read(const RecordedJob& job)
{
    std::string codes;
    for (const JobStep& step : job.steps)
        if (step.kind == JobStep::Kind::key_read)
            codes += static_cast<char>(step.key);
    return codes;
}

FarEnd far_end(FarEnd::Answers answers, LinkShape link = {0, milliseconds(0)}, milliseconds late = milliseconds(0))
{
    FarEnd plan{};
    plan.answers = answers;
    plan.link = link;
    plan.answers_late = late;
    return plan;
}

// --- start-up: the questions about the terminal's colours ---

struct StartUpCase {
    const char* name;
    FarEnd far;
    milliseconds waits;     // how long start-up waits before the first screen
    ColourMode mode;        // the colours the screen is drawn in then
    ColourMode mode_later;  // and once every answer that comes has come
};

class StartUp : public ::testing::TestWithParam<StartUpCase> {};

// Each round of questions is waited for as long as the round trip says, at
// least 300 ms; a terminal too small is given as long to grow; answers that
// come later still give palette mode, at the next screen.
TEST_P(StartUp, WaitsAsTheAnswersSayAndTakesTheirColours)
{
    const StartUpCase& test = GetParam();
    SessionRig rig(test.far);
    rig.start(first_frame(whole_application()));
    EXPECT_EQ(rig.elapsed().count(), test.waits.count());
    EXPECT_EQ(rig.session().writer.mode, test.mode);
    rig.pass(milliseconds(3000));
    rig.present(first_frame(whole_application()));
    EXPECT_EQ(rig.session().writer.mode, test.mode_later);
    EXPECT_EQ(rig.keys(), "") << "an answer became a key";
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, StartUp,
    ::testing::Values(
        // Says nothing: the first round's whole wait, then the colours the
        // environment promises.
        StartUpCase{"Silent", far_end(FarEnd::Answers::nothing), milliseconds(300), ColourMode::true_colour,
                    ColourMode::true_colour},
        // Its attributes at once, and no palette: nothing more to wait for.
        StartUpCase{"AttributesAtOnce", far_end(FarEnd::Answers::attributes), milliseconds(0), ColourMode::true_colour,
                    ColourMode::true_colour},
        // Both rounds answered at once: palette mode from the first screen.
        StartUpCase{"PaletteAtOnce", far_end(FarEnd::Answers::palette), milliseconds(0), ColourMode::terminal_palette,
                    ColourMode::terminal_palette},
        // 100 ms away: the first round is in after 200 ms, the round trip
        // measured gives the probe's round long enough, and it is in after
        // another 200.
        StartUpCase{"PaletteNear", far_end(FarEnd::Answers::palette, {0, milliseconds(100)}), milliseconds(400),
                    ColourMode::terminal_palette, ColourMode::terminal_palette},
        // 400 ms away: the first round is not in after 300 ms; the screen
        // starts in 24-bit colour and changes to palette mode when the
        // answers have come.
        StartUpCase{"PaletteFar", far_end(FarEnd::Answers::palette, {0, milliseconds(400)}), milliseconds(300),
                    ColourMode::true_colour, ColourMode::terminal_palette},
        // Answers 500 ms late: the same as far away.
        StartUpCase{"PaletteBusy", far_end(FarEnd::Answers::palette, {0, milliseconds(0)}, milliseconds(500)),
                    milliseconds(300), ColourMode::true_colour, ColourMode::terminal_palette}),
    [](const ::testing::TestParamInfo<StartUpCase>& info) { return std::string(info.param.name); });

// A terminal too small for the screen that does not grow when asked gets
// as long as a round of answers to do so, then the size notice; the keys
// typed behind the notice wait with the terminal.
TEST(StartUpSmall, GivesATerminalThatDoesNotGrowARoundsTimeThenTheNotice)
{
    FarEnd plan = far_end(FarEnd::Answers::attributes);
    plan.rows = 24;
    SessionRig rig(plan);
    rig.start(first_frame(whole_application()));
    EXPECT_EQ(rig.elapsed().count(), 300);
    EXPECT_FALSE(session_screen_shown(rig.session()));
    EXPECT_EQ(rig.far().row_text(1).find("vaqapp needs a terminal of 80"), 0u) << rig.far().row_text(1);
}

// --- what one read makes of the terminal's bytes ---

struct ReadCase {
    const char* name;
    std::vector<std::pair<int, std::string>> reads;  // (ms after the last, bytes)
    int then_ms;                                     // time that passes after the last read
    std::string keys;                                // the PC codes pushed
};

class Reads : public ::testing::TestWithParam<ReadCase> {};

// Answers never become keys wherever they fall among them; a lone Esc is
// an Esc once the escape timeout has passed with nothing after it, and the
// start of an answer that nothing followed is keys after all.
TEST_P(Reads, AnswersArePickedOutAndTheRestAreKeys)
{
    SessionRig rig(far_end(FarEnd::Answers::attributes));
    rig.start(first_frame(whole_application()));
    for (const auto& [after_ms, bytes] : GetParam().reads) {
        rig.pass(milliseconds(after_ms));
        session_read(rig.session(), bytes, std::nullopt, rig.now());
    }
    rig.pass(milliseconds(GetParam().then_ms));
    EXPECT_EQ(printable(rig.keys()), printable(GetParam().keys));
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Reads,
    ::testing::Values(ReadCase{"StatusAmongKeys", {{0, "a\x1b[0nb"}}, 0, "ab"},
                      ReadCase{"StatusSplitAcrossReads", {{0, "a\x1b["}, {10, "0nb"}}, 0, "ab"},
                      ReadCase{"LoneEscAfterItsTimeout", {{0, "\x1b"}}, 60, "\x1b"},
                      ReadCase{"LoneEscNotYet", {{0, "\x1b"}}, 20, ""},
                      ReadCase{"EscThenUpIsUp", {{0, "\x1b"}, {10, "[A"}}, 60, std::string("\0H", 2)},
                      // Held as an answer's start, released as Alt+[ when nothing follows.
                      ReadCase{"AnAnswersStartThatNothingFollowed", {{0, "\x1b["}}, 60, std::string("\0\x1a", 2)},
                      ReadCase{"AttributesAmongKeys", {{0, "x\x1b[?64;1;2c\r"}}, 0, "x\r"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// --- the whole job, and the end ---

struct LinkCase {
    const char* name;
    FarEnd far;
};

class WholeJob : public ::testing::TestWithParam<LinkCase> {};

// The real program's whole application played over the link: the far end
// shows the completion screen exactly, every key typed there reached the
// program and nothing else did, and once the terminal is handed back no
// answer is left for the shell to read as typed.
TEST_P(WholeJob, TheFarEndShowsItAllAndNothingIsLeftForTheShell)
{
    const RecordedJob& job = whole_application();
    SessionRig rig(GetParam().far);
    rig.play(job);
    EXPECT_EQ(printable(rig.left_for_the_shell(milliseconds(5000))), "");
    EXPECT_EQ(rows_unlike(rig, job.last_frame), "");
    EXPECT_EQ(printable(rig.keys()), printable(codes_read(job))) << "keys lost, or an answer made a key";
}

INSTANTIATE_TEST_SUITE_P(
    Links, WholeJob,
    ::testing::Values(LinkCase{"Local", far_end(FarEnd::Answers::attributes)},
                      LinkCase{"LocalPalette", far_end(FarEnd::Answers::palette)},
                      // 56 kbit/s, as far away as another continent.
                      LinkCase{"Modem", far_end(FarEnd::Answers::attributes, {7000, milliseconds(50)})},
                      LinkCase{"ModemPalette", far_end(FarEnd::Answers::palette, {7000, milliseconds(50)})},
                      LinkCase{"FarAway", far_end(FarEnd::Answers::palette, {7000, milliseconds(300)})},
                      LinkCase{"Slow", far_end(FarEnd::Answers::attributes, {2000, milliseconds(50)})},
                      // A busy terminal: every answer 1.5 s late.
                      LinkCase{"Busy", far_end(FarEnd::Answers::palette, {7000, milliseconds(50)}, milliseconds(1500))},
                      // Answers nothing, not even its status: nothing paces the frames,
                      // so a link fast enough to carry the whole job as it goes.
                      LinkCase{"Silent", far_end(FarEnd::Answers::nothing, {200000, milliseconds(50)})}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// A terminal (or a machine) so busy that its answers come seconds late:
// whatever the flow window makes of it, no frame waits more than half a
// second for the link, so every screen still shows at the far end.
TEST(ABusyTerminal, NeverFreezesTheScreen)
{
    const RecordedJob& job = whole_application();
    std::vector<const ConsoleFrame*> frames;
    for (const JobStep& step : job.steps)
        if (step.kind == JobStep::Kind::present)
            frames.push_back(&step.frame);
    SessionRig rig(far_end(FarEnd::Answers::attributes, {0, milliseconds(0)}, milliseconds(6000)));
    rig.start(*frames.front());
    for (std::size_t k = 1; k < frames.size(); k += frames.size() / 12) {
        rig.present(*frames[k]);
        rig.pass(milliseconds(600));
        EXPECT_EQ(rows_unlike(rig, *frames[k]), "") << "frame " << k << " not shown 600 ms after it came";
    }
}

// The end waits for the answers still to come, as long as the link says:
// the answer to the request that went with the last frame is in before the
// terminal is the shell's again, and no request goes with the end itself.
// With none to come it does not wait.
TEST(TheEnd, WaitsForTheAnswersStillToComeAndAsksNothingMore)
{
    SessionRig rig(far_end(FarEnd::Answers::attributes, {7000, milliseconds(150)}));
    rig.start(first_frame(whole_application()));
    rig.pass(milliseconds(1000));
    rig.present(whole_application().last_frame);
    const SessionTime ending_at = rig.now();
    const std::size_t written_before = rig.written().size();
    rig.end(whole_application().last_frame);
    ASSERT_TRUE(rig.handed_back_at());
    EXPECT_GE(*rig.handed_back_at() - ending_at, milliseconds(300)) << "handed back before a round trip";
    EXPECT_EQ(rig.written().find("\x1b[5n", written_before), std::string::npos) << "a request with the end";
    EXPECT_EQ(printable(rig.left_for_the_shell(milliseconds(5000))), "");

    SessionRig answered(far_end(FarEnd::Answers::attributes, {7000, milliseconds(150)}));
    answered.start(first_frame(whole_application()));
    answered.pass(milliseconds(1000));
    const SessionTime quiet_end_at = answered.now();
    answered.end(whole_application().last_frame);
    EXPECT_EQ(*answered.handed_back_at(), quiet_end_at) << "waited with no answer to come";
}

struct EarlyEndCase {
    const char* name;
    FarEnd far;
    int end_at_ms;  // after the start
    bool started;   // the end comes after start-up's wait, not during it
};

class EarlyEnd : public ::testing::TestWithParam<EarlyEndCase> {};

// An end that comes before the terminal has answered (a signal at once,
// Ctrl-Z during start-up) still waits for the answers to the questions
// and requests already sent, as long as start-up would have: none of them
// is left for the shell.
TEST_P(EarlyEnd, LeavesNoAnswerForTheShell)
{
    const EarlyEndCase& test = GetParam();
    SessionRig rig(test.far);
    if (test.started)
        rig.start(first_frame(whole_application()));
    else
        rig.begin_start(first_frame(whole_application()));
    rig.pass(milliseconds(test.end_at_ms));
    rig.end(first_frame(whole_application()));
    EXPECT_EQ(printable(rig.left_for_the_shell(milliseconds(5000))), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EarlyEnd,
    ::testing::Values(
        EarlyEndCase{"AtOnceAnswers20Late", far_end(FarEnd::Answers::palette, {0, milliseconds(0)}, milliseconds(20)),
                     10, false},
        EarlyEndCase{"AtOnceAnswers100Late", far_end(FarEnd::Answers::palette, {0, milliseconds(0)}, milliseconds(100)),
                     10, false},
        EarlyEndCase{"AtOnceAnswers200Late", far_end(FarEnd::Answers::palette, {0, milliseconds(0)}, milliseconds(200)),
                     10, false},
        EarlyEndCase{"AtOnceFarAway", far_end(FarEnd::Answers::palette, {7000, milliseconds(120)}), 10, false},
        // Start-up gave up on the first round 300 ms in; its answers come
        // at 400 ms, while the first screen crosses the link.
        EarlyEndCase{"AfterStartUpGaveUp", far_end(FarEnd::Answers::palette, {7000, milliseconds(200)}), 20, true}),
    [](const ::testing::TestParamInfo<EarlyEndCase>& info) { return std::string(info.param.name); });

}  // namespace
