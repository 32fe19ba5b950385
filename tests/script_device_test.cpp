// vaqapp_script itself: the scripts it refuses, times up to the most its
// virtual clock holds, and a signal while it waits in real time.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/scenario.h"
#include "tests/support/file_content.h"
#include "tests/support/temporary_folder.h"

namespace {

constexpr long long clock_limit_ms = 1'000'000'000'000'000'000;  // 10^18
constexpr long long fade_40 = 64 * 40;

struct BadScript {
    const char* name;
    std::string script;
    std::string error;  // after "vaqapp_script: SCRIPT: "
};

/* clang-format off */  // one case a row, a split literal on one line
const BadScript bad_scripts[] = {
    {"a time just past the clock's limit", "0 key Enter\n1000000000000000001 key Enter\n",
     "line 2: a time beyond 1000000000000000000 ms is more than the virtual clock holds"},
    {"the largest long long", "9223372036854775807 key Enter\n",
     "line 1: a time beyond 1000000000000000000 ms is more than the virtual clock holds"},
    {"more digits than a long long holds", "# long\n\n99999999999999999999 key Enter\n",
     "line 3: a time beyond 1000000000000000000 ms is more than the virtual clock holds"},
    {"a negative time", "-5 key Enter\n", "line 1: a line must start with its time in milliseconds"},
    {"no time", "key Enter\n", "line 1: a line must start with its time in milliseconds"},
    {"a time that goes back", "10 key Enter\n9 key Enter\n", "line 2: time goes back"},
    // UTF-8 as the standard has it only: no overlong form, surrogate or
    // code point beyond U+10FFFF.
    {"NUL in two bytes", "0 text a\xc0\x80" "b\n10 key Esc\n", "line 1: text is not valid UTF-8"},
    {"'/' in three bytes", "0 key Enter\n5 text \xe0\x80\xaf\n", "line 2: text is not valid UTF-8"},
    {"a surrogate", "0 text \xed\xa0\x80\n", "line 1: text is not valid UTF-8"},
    {"beyond U+10FFFF", "0 text \xf4\x90\x80\x80\n", "line 1: text is not valid UTF-8"},
    {"a character cut short", "0 text ab\xe2\x96\n", "line 1: text is not valid UTF-8"},
    {"a character code page 437 lacks", "0 text \xe2\x82\xac\n", "line 1: text has a character that code page 437 lacks"},
    // The script's words in a message never act on the terminal: controls,
    // and bytes that are not UTF-8, are shown by their number.
    {"a key named with an escape sequence", "0 key \x1b[31mred\n", "line 1: unknown key \"\\x1b[31mred\""},
    {"a key named in broken UTF-8", "0 key Alt+\xc0\xae\n", "line 1: unknown key \"Alt+\\xc0\\xae\""},
    {"a key named in UTF-8", "0 key \xc3\xa9t\xc3\xa9\n", "line 1: unknown key \"\xc3\xa9t\xc3\xa9\""},
    {"an event with a bell in it", "0 beep\a\n", "line 1: unknown event \"beep\\x07\""},
};
// clang-format on

TEST(VaqappScript, RefusesABadScriptWithItsLineAndExitCode2)
{
    for (const BadScript& bad : bad_scripts) {
        SCOPED_TRACE(bad.name);
        const RejectedScript run = run_rejected_script(bad.script);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.error, "vaqapp_script: " + run.script_path + ": " + bad.error + "\n");
        EXPECT_FALSE(run.report_written);
    }
}

TEST(VaqappScript, RunsScriptsUpToTheClocksLimit)
{
    // The menu waits for Enter until the last moment a script can name,
    // then the form fades in and waits for its first answer.
    const ScriptRun run = run_script(at(0, "key Enter") + at(clock_limit_ms, "snap late") +
                                     at(clock_limit_ms, "key Enter"));
    EXPECT_TRUE(run.stalled);
    EXPECT_EQ(run.snap("late").time_ms, clock_limit_ms);
    EXPECT_EQ(run.time_ms, clock_limit_ms + 2 * fade_40);
    EXPECT_EQ(run.end.cursor_row, 24);
    EXPECT_EQ(run.end.cursor_column, 22);
}

// The one wait of the scripted program in real time is for room in its
// file. vaqapp.app is a FIFO whose pipe the test has filled, so the write
// waits; SIGTERM then ends the program there as anywhere, with its exit
// code 143 and its report written.
TEST(VaqappScript, ASignalEndsItWhileItsFileWaitsForRoom)
{
    namespace fs = std::filesystem;
    const TemporaryFolder folder;
    ASSERT_EQ(mkfifo(folder.application_file().c_str(), 0644), 0);
    const int fifo = open(folder.application_file().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const std::string filler(4096, 'f');
    while (write(fifo, filler.data(), filler.size()) > 0 || write(fifo, filler.data(), 1) > 0) {
    }
    std::string script;
    for (int enter = 0; enter < 12; ++enter)  // the title, new school, ten answers
        script += at(0, "key Enter") + "\n";
    std::ofstream(folder.file("script")) << script;
    const std::string report = folder.file("report");

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(folder.path().c_str()) == 0)
            execl(VAQAPP_SCRIPT_PATH, "vaqapp_script", "script", "report", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Its file open for appending (the test's own end, which the child
    // held until its exec, is not): it waits to write.
    const auto opened = [&] {
        const std::string process = "/proc/" + std::to_string(pid);
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(process + "/fd", error)) {
            if (fs::read_symlink(entry.path(), error) != fs::path(folder.application_file()))
                continue;
            std::ifstream info(process + "/fdinfo/" + entry.path().filename().string());
            for (std::string word; info >> word;)
                if (word == "flags:" && info >> word && (std::stoul(word, nullptr, 8) & O_APPEND) != 0)
                    return true;
        }
        return false;
    };
    for (int tries = 0; tries < 500 && !opened(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(opened()) << "vaqapp.app never opened";
    kill(pid, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    for (int tries = 0; tries < 500 && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "SIGTERM did not end it while its file waited";
    }
    close(fifo);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << " without its report";
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_EQ(file_content(report).value_or("").substr(0, 9), "exit 143\n");
}

}  // namespace
