// The shipped vaqapp as a board's door, in pseudo-terminals as a board runs
// it: two applicants on the board at once, from one node's drop file, both
// saving into the one folder of applications in the same moment; and a
// terminal a row short, as SyncTERM's with its status line.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/expected_application.h"
#include "tests/terminal_harness.h"
#include "tests/vaqapp_terminal.h"

namespace {

namespace fs = std::filesystem;

// Node 1, the handle "quorbelix", plain ASCII, so that the terminal's
// dialect stays the one the environment gives.
const std::string door32_sys = "2\r\n0\r\n0\r\nBoard 1.0\r\n7\r\nQuor Belix\r\nquorbelix\r\n50\r\n60\r\n0\r\n1\r\n";

using Sessions = std::vector<std::unique_ptr<PtyTerminal>>;

// Every session's output read in turn, so that each runs as it would on
// its own, until `done` or the deadline.
bool pump_all_until(Sessions& sessions, const std::function<bool()>& done, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        for (const std::unique_ptr<PtyTerminal>& session : sessions)
            session->pump(10);
    return done();
}

bool all_show(const Sessions& sessions, const std::function<bool(const PtyTerminal&)>& shows)
{
    return std::all_of(sessions.begin(), sessions.end(),
                       [&](const std::unique_ptr<PtyTerminal>& session) { return shows(*session); });
}

std::vector<std::string> answers_with_handle(const std::string& handle)
{
    std::vector<std::string> answers = every_answer();
    answers[1] = handle;
    return answers;
}

// The whole form typed at once: the title's Enter, the menu's, ten answers.
std::string whole_form(const std::vector<std::string>& answers)
{
    std::string keys = "\r\r";
    for (const std::string& answer : answers)
        keys += answer + "\r";
    return keys;
}

// One drop file for both, so that both take the same name when they save
// in the same second: the second must find it taken and take the next.
TEST(VaqappDoor, TwoApplicantsSavingAtOnceLeaveTwoFilesEachExact)
{
    TemporaryFolder folder("door");
    std::ofstream(folder.file("door32.sys"), std::ios::binary) << door32_sys;
    const std::string applications = folder.file("applications");
    fs::create_directory(applications);
    const std::vector<std::vector<std::string>> answers = {answers_with_handle("first applicant"),
                                                           answers_with_handle("second applicant")};
    Sessions sessions;
    for (std::size_t k = 0; k < answers.size(); ++k) {
        TerminalOptions options{};
        options.working_directory = folder.path();
        options.environment = truecolour_xterm_environment();
        sessions.push_back(std::make_unique<PtyTerminal>(options));
        sessions.back()->start(VAQAPP_PATH, {"--dropfile", folder.file("door32.sys"), "--applications", applications});
    }
    ASSERT_TRUE(pump_all_until(
        sessions,
        [&] { return all_show(sessions, [](const PtyTerminal& s) { return s.text_at(16, 24, 46) == plain_prompt; }); },
        screen_wait_ms))
        << "no title prompt in both";
    for (std::size_t k = 0; k < sessions.size(); ++k)
        sessions[k]->send(whole_form(answers[k]));
    ASSERT_TRUE(pump_all_until(
        sessions,
        [&] {
            return all_show(sessions,
                            [](const PtyTerminal& s) { return lines_difference(s, completion_lines).empty(); });
        },
        4 * screen_wait_ms))
        << "no completion screen in both:\n"
        << sessions[0]->screen_text() << sessions[1]->screen_text();

    // Saved before the completion screen said so: both there, each whole.
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(applications)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.rfind("vaqapp-node1-", 0), 0u) << name;
        EXPECT_NE(name.find("-quorbelix"), std::string::npos) << name;
        found.push_back(file_content(entry.path().string()).value_or(""));
    }
    std::vector<std::string> expected = {expected_application_file(answers[0]), expected_application_file(answers[1])};
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(fs::exists(folder.file("vaqapp.app")));

    for (const std::unique_ptr<PtyTerminal>& session : sessions)
        session->send("x");
    for (const std::unique_ptr<PtyTerminal>& session : sessions) {
        const std::optional<ExitStatus> status = session->wait_exit(exit_wait_ms);
        ASSERT_TRUE(status);
        EXPECT_EQ(describe(*status), "exit 0");
    }
}

// SyncTERM with its status line on: 80x24, and no growing on request. The
// notice says how to get the 25th row, and the program waits for it.
TEST(VaqappDoor, TerminalARowShortIsToldHowToGetItsLastRow)
{
    TemporaryFolder folder("door");
    TerminalOptions options{};
    options.columns = 80;
    options.rows = 24;
    options.working_directory = folder.path();
    options.environment = truecolour_xterm_environment();
    PtyTerminal terminal(options);
    terminal.start(VAQAPP_PATH, {"--applications", folder.path()});
    const std::string advice = "in SyncTERM, turn its status line off.";
    ASSERT_TRUE(terminal.wait_for([&] { return terminal.screen_text().find(advice) != std::string::npos; }, 5000))
        << terminal.screen_text();
    EXPECT_NE(terminal.screen_text().find("this one is 80\u00D724."), std::string::npos) << terminal.screen_text();
    terminal.resize(80, 25);
    ASSERT_TRUE(terminal.wait_for([&] { return terminal.text_at(16, 24, 46) == plain_prompt; }, screen_wait_ms))
        << terminal.screen_text();
    terminal.signal_job(SIGTERM);
    const std::optional<ExitStatus> status = terminal.wait_exit(exit_wait_ms);
    ASSERT_TRUE(status);
    EXPECT_EQ(describe(*status), "exit 143");
}

}  // namespace
