// The application form and the application file, run whole through the
// scripted program: questions, echo, the file's bytes, the closing screen,
// and the ways the file can fail to be written.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/expected_application.h"
#include "tests/scenario.h"
#include "tests/support/file_content.h"
#include "tests/support/form_questions.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// Virtual times of a whole run. A fade is 64 steps of its step time; a key
// prompt sweep is 37 frames of 50 ms and is repeated until a key waits.
constexpr long long fade_steps = 64;
constexpr long long title_fade_out_ms = fade_steps * 40;
constexpr long long title_fade_in_ms = fade_steps * 10;
constexpr long long prompt_sweep_ms = 37 * 50;
constexpr long long screen_change_ms = 2 * fade_steps * 40;  // fade out, fade in
// The title left at its first sweep (Enter typed ahead), then the menu and
// the form faded in: the first question waits from here.
constexpr long long form_ready_ms = title_fade_out_ms + title_fade_in_ms + prompt_sweep_ms + screen_change_ms +
                                    screen_change_ms;
// From the tenth Enter to the end when the closing key already waits.
constexpr long long completion_ms = screen_change_ms + prompt_sweep_ms;
// Timed answers: one round a second.
constexpr long long round_ms = 1000;

constexpr int white = 0x0F;
constexpr int light_blue = 0x09;
constexpr int blue = 0x01;
constexpr int closing_key = 'x';
constexpr int answer_row = 24;
constexpr int answer_column = 22;
constexpr int cleared_columns = 39;  // 22 to 60
constexpr int answer_limit = 126;

constexpr int nobody_id = 65534;

using Answers = std::array<std::string, 10>;

/* clang-format off */  // five answers a row
const Answers ordinary_answers = {
    "qx", "quorbelix", "6 years", "vaq, fuel", "none",
    "3 ansis", "yes", "no", "qx@vaq.example", "irc #vaq",
};
// clang-format on

std::string blanks(int count)
{
    return std::string(static_cast<std::size_t>(count), ' ');
}

// "abcd...", as long as asked, starting at `first`.
std::string letters(int length, char first = 'a')
{
    std::string text;
    for (int i = 0; i < length; ++i)
        text.push_back(static_cast<char>('a' + (first - 'a' + i) % 26));
    return text;
}

// ---- scripts ----

// The script events of one answer, Enter not included.
using Keys = std::vector<std::string>;

Keys typed(const std::string& text)
{
    return text.empty() ? Keys{} : Keys{"text " + text};
}

std::vector<Keys> typed_all(const Answers& answers)
{
    std::vector<Keys> keys;
    for (const std::string& answer : answers)
        keys.push_back(typed(answer));
    return keys;
}

class Script {
public:
    Script& at(long long time_ms, const std::string& event)
    {
        text_ += std::to_string(time_ms) + ' ' + event + '\n';
        return *this;
    }
    Script& answer(long long time_ms, const Keys& keys)
    {
        for (const std::string& key : keys)
            at(time_ms, key);
        return at(time_ms, "key Enter");
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Title and menu left with Enter, typed ahead.
Script to_the_form()
{
    Script script;
    script.at(0, "key Enter").at(0, "key Enter");
    return script;
}

// The whole program typed ahead, the closing key last.
Script whole_application(const std::vector<Keys>& answers)
{
    Script script = to_the_form();
    for (const Keys& keys : answers)
        script.answer(0, keys);
    return script.at(0, "text x");
}

// Answer k (from 1) is typed at typed_ms(k); "ask k" is taken while its
// question waits, "echo k" after its keys and before its Enter.
long long typed_ms(int k)
{
    return form_ready_ms + k * round_ms;
}

long long entered_ms(int k)
{
    return typed_ms(k) + 10;
}

Script timed_answers(const std::vector<Keys>& answers)
{
    Script script = to_the_form();
    for (int k = 1; k <= static_cast<int>(answers.size()); ++k) {
        script.at(typed_ms(k) - round_ms / 2, "snap ask" + std::to_string(k));
        for (const std::string& key : answers[static_cast<std::size_t>(k - 1)])
            script.at(typed_ms(k), key);
        script.at(typed_ms(k) + 5, "snap echo" + std::to_string(k));
        script.at(entered_ms(k), "key Enter");
    }
    return script;
}

Script timed_application(const std::vector<Keys>& answers)
{
    Script script = timed_answers(answers);
    return script.at(entered_ms(10), "text x");
}

// ---- expected file ----

const std::string banner(expected_banner);

// ---- expected screens ----

struct Cells {
    std::u32string glyphs;
    std::vector<int> attributes;
};

// What a coded text shows on black when written in `attribute`: "^NN"
// sets the foreground, every other character is a cell.
Cells shown(std::string_view coded, int attribute)
{
    Cells cells;
    for (std::size_t i = 0; i < coded.size(); ++i) {
        if (coded[i] == '^' && i + 2 < coded.size()) {
            attribute = (coded[i + 1] - '0') * 10 + (coded[i + 2] - '0');
            i += 2;
            continue;
        }
        cells.glyphs.push_back(static_cast<unsigned char>(coded[i]));
        cells.attributes.push_back(attribute);
    }
    return cells;
}

std::string plain(std::string_view coded)
{
    std::string text;
    for (char32_t glyph : shown(coded, white).glyphs)
        text.push_back(static_cast<char>(glyph));
    return text;
}

std::string question_text(int k)
{
    return plain(form_questions[static_cast<std::size_t>(k - 1)]);
}

// Question k at (21, 22) in its colours; to its right up to column 60 only
// blanks, and the frame's white "$" in column 61.
void expect_question(const ConsoleState& state, int k)
{
    SCOPED_TRACE("question " + std::to_string(k));
    const Cells cells = shown(form_questions[static_cast<std::size_t>(k - 1)], white);
    const int length = static_cast<int>(cells.glyphs.size());
    EXPECT_EQ(state.text(22, 21, length), cells.glyphs);
    for (int i = 0; i < length; ++i)
        EXPECT_EQ(state.attribute_at(21 + i, 22), cells.attributes[static_cast<std::size_t>(i)]) << "column " << 21 + i;
    const int left_over = 60 - (21 + length) + 1;  // columns up to 60 right of it
    if (left_over > 0) {
        EXPECT_EQ(state.text_utf8(22, 21 + length, left_over), blanks(left_over));
    }
    EXPECT_EQ(state.text_utf8(22, 61, 1), "$");
    EXPECT_EQ(state.attribute_at(61, 22), white);
}

// The answer's echo at (22, 24) in white, the rest of the cleared columns
// blank: white blanks once a round has cleared them, else the picture's.
void expect_echo(const ConsoleState& state, const std::string& visible, bool cleared = true)
{
    const int length = static_cast<int>(visible.size());
    EXPECT_EQ(state.text_utf8(answer_row, answer_column, cleared_columns), visible + blanks(cleared_columns - length));
    const int coloured_end = answer_column + (cleared ? cleared_columns : length);
    for (int column = answer_column; column < coloured_end; ++column)
        EXPECT_EQ(state.attribute_at(column, answer_row), white) << column;
    EXPECT_EQ(state.cursor_column, answer_column + length);
    EXPECT_EQ(state.cursor_row, answer_row);
}

// A coded line written from column 1 of `row`, the rest of the row blank.
void expect_coded_line(const ConsoleState& state, int row, std::string_view coded)
{
    SCOPED_TRACE("row " + std::to_string(row));
    const Cells cells = shown(coded, white);
    const int length = static_cast<int>(cells.glyphs.size());
    EXPECT_EQ(state.text(row, 1, length), cells.glyphs);
    EXPECT_EQ(state.text_utf8(row, length + 1, 80 - length), blanks(80 - length));
    for (int column = 1; column <= length; ++column)
        EXPECT_EQ(state.attribute_at(column, row), cells.attributes[static_cast<std::size_t>(column - 1)])
            << "column " << column;
}

void expect_completion_screen(const ConsoleState& state)
{
    expect_coded_line(state, 1, "^15y^09o^01u have completed the application bitch! conta^09c^15t");
    expect_coded_line(state, 2, "^15t^09h^01e file has been saved as VAQAPP.A^09P^15P");
    expect_coded_line(state, 3, "^15e^09i^01ther \"qx\" or \"_3m\" on irc, or find other way ^09t^15o");
    expect_coded_line(state, 4, "^15c^09o^01ntact torvalune or quorbel^09i^15x.");
    // The shading, spelt out once: white, light blue, blue, light blue, white.
    EXPECT_EQ(state.attribute_at(1, 1), white);
    EXPECT_EQ(state.attribute_at(2, 1), light_blue);
    EXPECT_EQ(state.attribute_at(3, 1), blue);
    EXPECT_EQ(state.attribute_at(48, 1), light_blue);
    EXPECT_EQ(state.attribute_at(49, 1), white);
    for (int row = 5; row <= 25; ++row) {
        if (row != 24) {
            EXPECT_EQ(state.text_utf8(row, 1, 80), blanks(80)) << "row " << row;
        }
    }
    EXPECT_EQ(state.text_utf8(24, 1, 80), blanks(15) + "destroy your enter key  yek retne ruoy yortsed" + blanks(19));
    for (int column = 16; column <= 61; ++column)
        EXPECT_EQ(state.attribute_at(column, 24), white) << column;
    EXPECT_EQ(state.cursor_column, 62);
    EXPECT_EQ(state.cursor_row, 24);
    EXPECT_TRUE(state.cursor_shown);
    EXPECT_EQ(state.cursor_start, 5);
    EXPECT_EQ(state.cursor_end, 6);
    EXPECT_TRUE(state.full_brightness());
}

void expect_completed(const ScriptRun& run, long long time_ms)
{
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(run.stalled);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.time_ms, time_ms);
    EXPECT_EQ(run.keys_left, std::vector<int>{closing_key});
    expect_completion_screen(run.end);
}

// ---- folders ----

void write_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

const std::string old_application = banner + "\r\n\r\ninitials: ol\r\nan older application\r\n";

// ---- tests ----

TEST(ApplicationForm, OrdinaryAnswersMakeTheFileAndTheCompletionScreen)
{
    TemporaryFolder folder;
    const ScriptRun run = run_script(whole_application(typed_all(ordinary_answers)).text(), folder.path());
    expect_completed(run, form_ready_ms + completion_ms);
    EXPECT_EQ(file_content(folder.application_file()),
              ".o-> VaQ application generator <-o.\r\n"
              "\r\n"
              "initials: qx\r\n"
              "full handle: quorbelix\r\n"
              "been doing this fer: 6 years\r\n"
              "current afils: vaq, fuel\r\n"
              "previous afils: none\r\n"
              "can do this much werk a month: 3 ansis\r\n"
              "does he have internet access: yes\r\n"
              "does this fool run a bbs: no\r\n"
              "email addresss: qx@vaq.example\r\n"
              "j00 can contact him like this: irc #vaq\r\n"
              "\r\n"
              "\r\n"
              ".o-> VaQ application generator <-o.\r\n");
}

TEST(ApplicationForm, TenEmptyAnswersLeaveTheLabelsAlone)
{
    TemporaryFolder folder;
    const ScriptRun run = run_script(whole_application(std::vector<Keys>(10)).text(), folder.path());
    expect_completed(run, form_ready_ms + completion_ms);
    const std::string file = file_content(folder.application_file()).value_or("");
    EXPECT_EQ(file.size(), 309u);
    EXPECT_EQ(file, expected_application_file(Answers{}));
}

TEST(ApplicationForm, AnswersStopAtTheirLimitOf126Characters)
{
    TemporaryFolder folder;
    Answers stored;
    std::vector<Keys> keys;
    for (std::size_t k = 0; k < stored.size(); ++k) {
        stored[k] = letters(answer_limit, static_cast<char>('a' + k));
        keys.push_back(typed(stored[k] + "OVER"));  // typed beyond the limit
    }
    const ScriptRun run = run_script(timed_application(keys).text(), folder.path());
    expect_completed(run, entered_ms(10) + completion_ms);
    const std::string file = file_content(folder.application_file()).value_or("");
    EXPECT_EQ(file.size(), 1569u);
    EXPECT_EQ(file, expected_application_file(stored));

    // The echo ends at column 67 of row 25; the keys beyond show nothing.
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE("answer " + std::to_string(k));
        const ConsoleState& before = run.snap("ask" + std::to_string(k)).state;
        const ConsoleState& echo = run.snap("echo" + std::to_string(k)).state;
        const std::string& answer = stored[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(echo.text_utf8(24, 22, 59), answer.substr(0, 59));
        EXPECT_EQ(echo.text_utf8(25, 1, 67), answer.substr(59));
        EXPECT_EQ(echo.text(25, 68, 13), before.text(25, 68, 13));
        EXPECT_EQ(echo.cursor_column, 68);
        EXPECT_EQ(echo.cursor_row, 25);
    }
}

TEST(ApplicationForm, CodePage437CharactersAreStoredAsSingleBytes)
{
    TemporaryFolder folder;
    std::vector<Keys> keys = typed_all(ordinary_answers);
    keys[0] = typed("Çé½");
    keys[1] = typed("a░b");
    const ScriptRun run = run_script(timed_application(keys).text(), folder.path());
    expect_completed(run, entered_ms(10) + completion_ms);
    Answers stored = ordinary_answers;
    stored[0] = "\x80\x82\xAB";
    stored[1] =
        "a\xB0"
        "b";
    EXPECT_EQ(file_content(folder.application_file()), expected_application_file(stored));
    const ConsoleState& echo = run.snap("echo1").state;
    EXPECT_EQ(echo.text(24, 22, 4), U"Çé½ ");
    EXPECT_EQ(echo.cursor_column, 25);
}

// One answer's keys, what it stores, and what its echo shows before Enter.
struct EditCase {
    Keys keys;
    std::string stored;
    std::string visible;
};

TEST(ApplicationForm, EditingKeysChangeTheAnswerAndOtherKeysAreIgnored)
{
    const std::array<EditCase, 10> cases = {{
        {{"text abc", "key Backspace", "text d"}, "abd", "abd"},
        {{"text mistaken", "key Esc", "text ok"}, "ok", "ok"},
        {{"key Backspace", "text x"}, "x", "x"},
        // control codes and keys without a character
        {{"text a", "code 1", "code 10", "code 127", "key Up", "key F1", "key Alt+m", "key Alt+Backspace",
          "key Ctrl+Enter", "key Ctrl+Backspace", "key Shift+Tab", "text b"},
         "ab",
         "ab"},
        {{"text abc", "key Esc", "key Esc", "text z"}, "z", "z"},
        {{"text ab", "key Backspace", "key Backspace", "key Backspace", "text c"}, "c", "c"},
        {{"key Left", "key Del", "key Home", "key F12", "text k"}, "k", "k"},
        {{"text ab", "key Esc"}, "", ""},
        // nothing is trimmed
        {typed("  two  blanks  "), "  two  blanks  ", "  two  blanks  "},
        {{"text é", "key Backspace", "text e"}, "e", "e"},
    }};
    TemporaryFolder folder;
    std::vector<Keys> keys;
    Answers stored;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        keys.push_back(cases[k].keys);
        stored[k] = cases[k].stored;
    }
    const ScriptRun run = run_script(timed_application(keys).text(), folder.path());
    expect_completed(run, entered_ms(10) + completion_ms);
    EXPECT_EQ(file_content(folder.application_file()), expected_application_file(stored));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE("answer " + std::to_string(k + 1));
        const ConsoleState& echo = run.snap("echo" + std::to_string(k + 1)).state;
        expect_echo(echo, cases[k].visible);
        // Code 10 would have moved the cursor down, code 127 shown a glyph.
        EXPECT_EQ(echo.text(25, 1, 80), run.snap("ask" + std::to_string(k + 1)).state.text(25, 1, 80));
    }
}

TEST(ApplicationForm, QuestionsStandInTheFrameAndEachEchoIsClearedForTheNext)
{
    TemporaryFolder folder;
    Answers answers;
    for (std::size_t k = 0; k < answers.size(); ++k)
        answers[k] = letters(cleared_columns, static_cast<char>('a' + k));
    // The closing key comes during the second sweep of the closing prompt.
    const long long closing_key_ms = entered_ms(10) + screen_change_ms + prompt_sweep_ms + 100;
    Script script = timed_answers(typed_all(answers));
    script.at(closing_key_ms, "text x");
    const ScriptRun run = run_script(script.text(), folder.path());
    expect_completed(run, entered_ms(10) + screen_change_ms + 2 * prompt_sweep_ms);
    EXPECT_EQ(file_content(folder.application_file()), expected_application_file(answers));

    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE("round " + std::to_string(k));
        const ConsoleState& ask = run.snap("ask" + std::to_string(k)).state;
        expect_question(ask, k);
        EXPECT_TRUE(ask.full_brightness());
        EXPECT_TRUE(ask.cursor_shown);
        // The first round finds the picture's interior, the others the blanks.
        expect_echo(ask, "", k > 1);
        expect_echo(run.snap("echo" + std::to_string(k)).state, answers[static_cast<std::size_t>(k - 1)]);
    }
}

// An answer of 40 to 58 characters stays over the frame's right side.
TEST(ApplicationForm, LongAnswersStayRightOfTheClearedColumns)
{
    for (int length : {40, 45, 58}) {
        SCOPED_TRACE("length " + std::to_string(length));
        TemporaryFolder folder;
        std::vector<Keys> keys = typed_all(ordinary_answers);
        const std::string long_answer = letters(length);
        keys[0] = typed(long_answer);
        const ScriptRun run = run_script(timed_application(keys).text(), folder.path());
        expect_completed(run, entered_ms(10) + completion_ms);
        Answers stored = ordinary_answers;
        stored[0] = long_answer;
        EXPECT_EQ(file_content(folder.application_file()), expected_application_file(stored));

        const std::string tail = long_answer.substr(cleared_columns);
        const int tail_end = 60 + static_cast<int>(tail.size());
        const ConsoleState& echo = run.snap("echo1").state;
        EXPECT_EQ(echo.text_utf8(24, 22, length), long_answer);
        EXPECT_EQ(echo.cursor_column, 22 + length);
        EXPECT_EQ(echo.cursor_row, 24);
        for (int k = 2; k <= 10; ++k) {
            SCOPED_TRACE("round " + std::to_string(k));
            const ConsoleState& ask = run.snap("ask" + std::to_string(k)).state;
            expect_question(ask, k);
            expect_echo(ask, "");
            EXPECT_EQ(ask.text_utf8(24, 61, static_cast<int>(tail.size())), tail);
            for (int column = 61; column <= tail_end; ++column)
                EXPECT_EQ(ask.attribute_at(column, 24), white) << column;
            // Nothing scrolled: beyond the tail and on row 25, the picture as it was.
            EXPECT_EQ(ask.text(24, tail_end + 1, 80 - tail_end), echo.text(24, tail_end + 1, 80 - tail_end));
            EXPECT_EQ(ask.screen[24], echo.screen[24]);
            EXPECT_EQ(ask.screen[20], echo.screen[20]);
        }
    }
}

// An answer of 59 characters or more wraps into row 25; its Enter scrolls
// the whole screen up one row.
TEST(ApplicationForm, WrappingAnswerScrollsTheFormUpOneRow)
{
    for (int length : {59, 70, 126}) {
        SCOPED_TRACE("length " + std::to_string(length));
        TemporaryFolder folder;
        std::vector<Keys> keys = typed_all(ordinary_answers);
        const std::string long_answer = letters(length);
        keys[2] = typed(long_answer);
        const ScriptRun run = run_script(timed_application(keys).text(), folder.path());
        expect_completed(run, entered_ms(10) + completion_ms);
        Answers stored = ordinary_answers;
        stored[2] = long_answer;
        EXPECT_EQ(file_content(folder.application_file()), expected_application_file(stored));

        const ConsoleState& echo = run.snap("echo3").state;
        const int wrapped = length - 59;
        EXPECT_EQ(echo.text_utf8(24, 22, 59), long_answer.substr(0, 59));
        EXPECT_EQ(echo.text_utf8(25, 1, wrapped), long_answer.substr(59));
        EXPECT_EQ(echo.cursor_column, wrapped + 1);
        EXPECT_EQ(echo.cursor_row, 25);

        // Every row moved up by one, but where question 4 and its blanks went.
        const ConsoleState& ask = run.snap("ask4").state;
        for (int row = 1; row <= 23; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            const int from = row + 1;
            if (row == 22) {
                EXPECT_EQ(ask.text(row, 1, 20), echo.text(from, 1, 20));
                EXPECT_EQ(ask.text(row, 61, 20), echo.text(from, 61, 20));
            } else {
                EXPECT_EQ(ask.screen[static_cast<std::size_t>(row - 1)],
                          echo.screen[static_cast<std::size_t>(from - 1)]);
                EXPECT_EQ(ask.attributes[static_cast<std::size_t>(row - 1)],
                          echo.attributes[static_cast<std::size_t>(from - 1)]);
            }
        }
        EXPECT_EQ(ask.text_utf8(21, 21, 39), question_text(3));
        EXPECT_EQ(ask.text_utf8(23, 22, 59), long_answer.substr(0, 59));
        EXPECT_EQ(ask.text(24, 1, 21), echo.text(25, 1, 21));
        EXPECT_EQ(ask.text(24, 61, 20), echo.text(25, 61, 20));
        EXPECT_EQ(ask.text_utf8(25, 1, 80), blanks(80));
        for (int column = 1; column <= 80; ++column)
            EXPECT_EQ(ask.attribute_at(column, 25), white) << column;
        // The next question still goes to (21, 22), on the scrolled screen.
        EXPECT_EQ(ask.text_utf8(22, 21, 40), question_text(4));
        expect_echo(ask, "");
    }
}

TEST(ApplicationFile, SecondRunLeavesOnlyTheSecondApplication)
{
    TemporaryFolder folder;
    Answers first;
    for (std::size_t k = 0; k < first.size(); ++k)
        first[k] = letters(60, static_cast<char>('a' + k));
    const ScriptRun first_run = run_script(whole_application(typed_all(first)).text(), folder.path());
    EXPECT_EQ(first_run.exit_code, 0);
    EXPECT_EQ(file_content(folder.application_file()), expected_application_file(first));

    const ScriptRun second_run = run_script(whole_application(typed_all(ordinary_answers)).text(), folder.path());
    expect_completed(second_run, form_ready_ms + completion_ms);
    EXPECT_EQ(file_content(folder.application_file()), expected_application_file(ordinary_answers));
}

// ---- failures while the file is written ----

// How the program is run for a failure case.
enum class RunAs {
    same_user,
    other_user,          // file modes bind only users other than root
    read_only_mount,     // in the folder "ro", a read-only file system of its own
    full_backing_store,  // in the folder "disk", a file system on a loop device whose backing file cannot grow
    // The same, with the application of "old.app" saved there as vaqapp.app
    // before it filled up; what is left in the folder then is listed in
    // "left", and vaqapp.app copied out to "kept".
    full_backing_store_over_application,
};

struct FailureCase {
    std::string name;
    RunAs run_as;
    std::function<void(const TemporaryFolder&)> set_up;
    int code;
    std::string output;
    std::function<void(const TemporaryFolder&)> expect_left;
};

void PrintTo(const FailureCase& failure, std::ostream* out)
{
    *out << failure.name;
}

/* clang-format off */  // a case a block: what is set up, the error, what is left
const std::vector<FailureCase> failure_cases = {
        {"read-only file", RunAs::other_user,
         [](const TemporaryFolder& folder) {
             write_file(folder.application_file(), old_application);
             fs::permissions(folder.application_file(),
                             fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             fs::permissions(folder.path(), fs::perms::all);
         },
         13, "Runtime error 013 at create vaqapp.app.\n",
         [](const TemporaryFolder& folder) {
             EXPECT_EQ(file_content(folder.application_file()), old_application);
         }},
        {"full disk", RunAs::same_user,
         [](const TemporaryFolder& folder) { fs::create_symlink("/dev/full", folder.application_file()); },
         101, "Runtime error 101 at write vaqapp.app.\n",
         [](const TemporaryFolder& folder) { EXPECT_TRUE(fs::is_symlink(folder.application_file())); }},
        {"a folder of that name", RunAs::same_user,
         [](const TemporaryFolder& folder) { fs::create_directory(folder.application_file()); },
         21, "Runtime error 021 at create vaqapp.app.\n",
         [](const TemporaryFolder& folder) { EXPECT_TRUE(fs::is_empty(folder.application_file())); }},
        {"link into a missing folder", RunAs::same_user,
         [](const TemporaryFolder& folder) { fs::create_symlink("missing/vaqapp.app", folder.application_file()); },
         2, "Runtime error 002 at create vaqapp.app.\n",
         [](const TemporaryFolder& folder) { EXPECT_FALSE(fs::exists(folder.path() + "/missing")); }},
        {"link to itself", RunAs::same_user,
         [](const TemporaryFolder& folder) { fs::create_symlink("vaqapp.app", folder.application_file()); },
         40, "Runtime error 040 at create vaqapp.app.\n",
         [](const TemporaryFolder& folder) { EXPECT_TRUE(fs::is_symlink(folder.application_file())); }},
        {"read-only file system", RunAs::read_only_mount,
         [](const TemporaryFolder& folder) { fs::create_directory(folder.path() + "/ro"); },
         150, "Runtime error 150 at create vaqapp.app.\n",
         [](const TemporaryFolder& folder) { EXPECT_TRUE(fs::is_empty(folder.path() + "/ro")); }},
        // Opening it to write would wait for a reader for ever.
        {"FIFO nobody reads", RunAs::same_user,
         [](const TemporaryFolder& folder) { ASSERT_EQ(mkfifo(folder.application_file().c_str(), 0644), 0); },
         6, "Runtime error 006 at create vaqapp.app.\n",
         [](const TemporaryFolder& folder) { EXPECT_TRUE(fs::is_fifo(folder.application_file())); }},
        // Every write is taken into the cache; only the sync finds no room
        // for the bytes on the device.
        {"backing store full", RunAs::full_backing_store,
         [](const TemporaryFolder& folder) {
             fs::create_directory(folder.path() + "/store");
             fs::create_directory(folder.path() + "/disk");
         },
         101, "Runtime error 101 at write vaqapp.app.\n",
         // The file system went with its mount namespace.
         [](const TemporaryFolder& folder) { EXPECT_TRUE(fs::is_empty(folder.path() + "/disk")); }},
        // The new application never took the old one's place, and nothing
        // of it is left beside it.
        {"backing store full over an application", RunAs::full_backing_store_over_application,
         [](const TemporaryFolder& folder) {
             fs::create_directory(folder.path() + "/store");
             fs::create_directory(folder.path() + "/disk");
             write_file(folder.file("old.app"), old_application);
         },
         101, "Runtime error 101 at write vaqapp.app.\n",
         [](const TemporaryFolder& folder) {
             EXPECT_EQ(file_content(folder.file("kept")), old_application);
             EXPECT_EQ(file_content(folder.file("left")), "lost+found\nvaqapp.app\n");
         }},
};
// clang-format on

// A mount namespace of its own, so that file systems can be mounted without
// touching the machine's.
const std::vector<std::string> read_only_mount_prefix = {
    "unshare", "--map-root-user", "--mount", "sh", "-c", "mount -t tmpfs -o ro none ro && cd ro && exec \"$@\"", "sh"};

// An ext2 image on a small tmpfs, which is then filled up: the image's
// blocks that were never written have no room behind them, so writing the
// file's data through the loop device fails on its way to the device.
/* clang-format off */  // the command's words on one line, its script a step a line
const std::string loop_disk_made =
    "mount -t tmpfs -o size=1m none store && truncate -s 16m store/image && "
    "mkfs.ext2 -q -F -b 4096 -N 32 -E nodiscard store/image && "
    "mount -o loop store/image disk && ";
const std::string backing_store_filled = "{ dd if=/dev/zero of=store/filler bs=4k 2>/dev/null; true; } && ";
const std::vector<std::string> full_backing_store_prefix = {
    "unshare", "--mount", "sh", "-c",
    loop_disk_made + backing_store_filled + "cd disk && exec \"$@\"",
    "sh"};
// The old application synced to the image while the store still has room.
const std::vector<std::string> full_backing_store_over_application_prefix = {
    "unshare", "--mount", "sh", "-c",
    loop_disk_made + "cp old.app disk/vaqapp.app && sync && " + backing_store_filled +
    "cd disk && { \"$@\"; status=$?; ls -A > ../left; cat vaqapp.app > ../kept; exit $status; }",
    "sh"};
// clang-format on

bool mount_namespaces_available()
{
    return std::system("unshare --map-root-user --mount true >/dev/null 2>&1") == 0;
}

// Loop devices and mkfs.ext2, as root in a mount namespace: tried out once.
bool loop_mounts_available()
{
    static const bool available = [] {
        TemporaryFolder folder;
        fs::create_directory(folder.path() + "/store");
        fs::create_directory(folder.path() + "/disk");
        std::string command = "cd '" + folder.path() + "' &&";
        for (const std::string& word : full_backing_store_prefix)
            command += " '" + word + "'";
        return std::system((command + " true >/dev/null 2>&1").c_str()) == 0;
    }();
    return available;
}

bool setpriv_available()
{
    return access("/usr/bin/setpriv", X_OK) == 0 || access("/bin/setpriv", X_OK) == 0;
}

// The command line in front of the program for a way of running it; empty
// with `skip_reason` set where this machine does not allow it.
std::vector<std::string> prefix_for(RunAs run_as, std::string& skip_reason)
{
    switch (run_as) {
    case RunAs::same_user:
        return {};
    case RunAs::other_user: {
        if (geteuid() != 0)
            return {};
        if (!setpriv_available())
            skip_reason = "running as root, and without setpriv there is no other user to run as";
        const std::string id = std::to_string(nobody_id);
        return {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    case RunAs::read_only_mount:
        if (!mount_namespaces_available())
            skip_reason = "this machine gives no mount namespace to mount a read-only file system in";
        return read_only_mount_prefix;
    case RunAs::full_backing_store:
        if (!loop_mounts_available())
            skip_reason =
                "this machine lets no file system on a loop device be mounted here (needs root, a mount "
                "namespace, loop devices and mkfs.ext2)";
        return full_backing_store_prefix;
    case RunAs::full_backing_store_over_application:
        if (!loop_mounts_available())
            skip_reason = "this machine lets no file system on a loop device be mounted here";
        return full_backing_store_over_application_prefix;
    }
    return {};
}

class FileFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(FileFailure, EndsTheProgramOnTheFormAndKeepsWhatWasThere)
{
    const FailureCase& failure = GetParam();
    std::string skip_reason;
    const std::vector<std::string> prefix = prefix_for(failure.run_as, skip_reason);
    if (!skip_reason.empty())
        GTEST_SKIP() << skip_reason;
    TemporaryFolder folder;
    failure.set_up(folder);
    const ScriptRun run = run_script(whole_application(typed_all(ordinary_answers)).text(), folder.path(), prefix);
    EXPECT_EQ(run.output, failure.output);
    EXPECT_EQ(run.exit_status, failure.code);
    EXPECT_EQ(run.exit_code, failure.code);
    EXPECT_EQ(run.time_ms, form_ready_ms);
    failure.expect_left(folder);
    // Still the form, after the tenth Enter.
    expect_question(run.end, 10);
    EXPECT_EQ(run.end.cursor_column, 1);
    EXPECT_EQ(run.end.cursor_row, 25);
    EXPECT_TRUE(run.end.full_brightness());
}

std::string case_name(const testing::TestParamInfo<FailureCase>& info)
{
    std::string name;
    for (char character : info.param.name)
        name.push_back(std::isalnum(static_cast<unsigned char>(character)) ? character : '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(ApplicationFile, FileFailure, testing::ValuesIn(failure_cases), case_name);

// What stood at vaqapp.app before a run that completes, and what must be
// so after it besides the new application there.
struct ReplacedCase {
    std::string name;
    bool as_other_user;
    std::string run_in;  // the folder's sub-folder the program runs in, if not the folder itself
    std::function<void(const TemporaryFolder&)> set_up;
    std::function<void(const TemporaryFolder&)> expect_left;
};

// The program's own files in the folder; anything else there was left by
// the save.
std::vector<std::string> folder_entries(const std::string& path)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        if (name != "test.script" && name != "test.report")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ApplicationFile, ReplacedFileKeepsItsPermissionsLinksAndNames)
{
    const std::string expected = expected_application_file(ordinary_answers);
    /* clang-format off */  // a case a block: what is set up, what is left
    const std::vector<ReplacedCase> cases = {
        {"permissions of its own", false, "",
         [](const TemporaryFolder& folder) {
             write_file(folder.application_file(), old_application);
             fs::permissions(folder.application_file(), fs::perms::owner_read | fs::perms::owner_write |
                                                            fs::perms::group_read);
         },
         [](const TemporaryFolder& folder) {
             EXPECT_EQ(fs::status(folder.application_file()).permissions(),
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
             EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"vaqapp.app"});
         }},
        // The link stays; the file it leads to is replaced, in its own folder.
        {"a link to a file in another folder", false, "",
         [](const TemporaryFolder& folder) {
             fs::create_directory(folder.file("kept"));
             write_file(folder.file("kept/target.app"), old_application);
             fs::create_symlink("kept/target.app", folder.application_file());
         },
         [&expected](const TemporaryFolder& folder) {
             EXPECT_TRUE(fs::is_symlink(folder.application_file()));
             EXPECT_EQ(file_content(folder.file("kept/target.app")), expected);
             EXPECT_EQ(folder_entries(folder.file("kept")), std::vector<std::string>{"target.app"});
         }},
        // Written in place, so that every name shows the new application.
        {"a second name (hard link)", false, "",
         [](const TemporaryFolder& folder) {
             write_file(folder.application_file(), old_application);
             fs::create_hard_link(folder.application_file(), folder.file("other.app"));
         },
         [&expected](const TemporaryFolder& folder) {
             EXPECT_EQ(file_content(folder.file("other.app")), expected);
         }},
        // A folder that takes no new file, around a file that may be written:
        // written in place, as ever.
        {"a folder that takes no new file", true, "fixed",
         [](const TemporaryFolder& folder) {
             fs::permissions(folder.path(), fs::perms::all);  // for the script's report
             fs::create_directory(folder.file("fixed"));
             write_file(folder.file("fixed/vaqapp.app"), old_application);
             fs::permissions(folder.file("fixed/vaqapp.app"), fs::perms::all);
             fs::permissions(folder.file("fixed"), fs::perms::owner_all | fs::perms::group_read |
                                                       fs::perms::group_exec | fs::perms::others_read |
                                                       fs::perms::others_exec);
         },
         [](const TemporaryFolder& folder) {
             EXPECT_EQ(folder_entries(folder.file("fixed")), std::vector<std::string>{"vaqapp.app"});
         }},
    };
    // clang-format on
    for (const ReplacedCase& replaced : cases) {
        SCOPED_TRACE(replaced.name);
        std::string skip_reason;
        std::vector<std::string> prefix = prefix_for(replaced.as_other_user ? RunAs::other_user : RunAs::same_user,
                                                     skip_reason);
        if (!skip_reason.empty()) {
            std::cout << "skipped: " << skip_reason << '\n';
            continue;
        }
        if (!replaced.run_in.empty())
            prefix.insert(prefix.end(), {"sh", "-c", "cd '" + replaced.run_in + "' && exec \"$@\"", "sh"});
        TemporaryFolder folder;
        replaced.set_up(folder);
        const ScriptRun run = run_script(whole_application(typed_all(ordinary_answers)).text(), folder.path(), prefix);
        expect_completed(run, form_ready_ms + completion_ms);
        const std::string run_in = replaced.run_in.empty() ? folder.path() : folder.file(replaced.run_in);
        EXPECT_EQ(file_content(run_in + "/vaqapp.app"), expected);
        replaced.expect_left(folder);
    }
}

// ---- nothing is written before the tenth answer ----

struct EndingCase {
    std::string name;
    Script script;
    int exit_status;
};

// Two answers typed ahead, a third begun, then Ctrl-Break, with more keys
// right behind it.
const long long begun_ms = form_ready_ms + round_ms;
const long long break_ms = begun_ms + round_ms;

Script break_during_third_answer()
{
    Script script = to_the_form();
    script.answer(0, typed("qx")).answer(0, typed("quorbelix"));
    script.at(begun_ms, "text xy").at(break_ms, "break").at(break_ms, "text zz");
    return script;
}

Script stall_after_nine_answers()
{
    Script script = to_the_form();
    for (int k = 0; k < 9; ++k)
        script.answer(0, typed(ordinary_answers[static_cast<std::size_t>(k)]));
    return script;
}

TEST(ApplicationFile, ProgramEndedDuringTheQuestionsLeavesTheFileAlone)
{
    const std::array<EndingCase, 2> endings = {{
        {"Ctrl-Break", break_during_third_answer(), 255},
        {"stalled after nine answers", stall_after_nine_answers(), 124},
    }};
    const fs::file_time_type long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const EndingCase& ending : endings) {
        for (bool file_there : {true, false}) {
            SCOPED_TRACE(ending.name + (file_there ? ", file there" : ", no file"));
            TemporaryFolder folder;
            if (file_there) {
                write_file(folder.application_file(), old_application);
                fs::last_write_time(folder.application_file(), long_ago);
            }
            const ScriptRun run = run_script(ending.script.text(), folder.path());
            EXPECT_EQ(run.exit_status, ending.exit_status);
            EXPECT_EQ(run.output, "");
            ASSERT_EQ(fs::exists(folder.application_file()), file_there);
            if (file_there) {
                EXPECT_EQ(file_content(folder.application_file()), old_application);
                EXPECT_EQ(fs::last_write_time(folder.application_file()), long_ago);
            }
        }
    }
}

TEST(ApplicationForm, CtrlBreakDuringAnAnswerEndsOnTheForm)
{
    TemporaryFolder folder;
    const ScriptRun run = run_script(break_during_third_answer().text(), folder.path());
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.time_ms, break_ms);
    EXPECT_TRUE(run.keys_left.empty());
    expect_question(run.end, 3);
    EXPECT_EQ(run.end.text_utf8(24, 22, 6), "xy^C  ");
    for (int column = 22; column <= 25; ++column)
        EXPECT_EQ(run.end.attribute_at(column, 24), white) << column;
    EXPECT_EQ(run.end.cursor_column, 1);
    EXPECT_EQ(run.end.cursor_row, 25);
    EXPECT_TRUE(run.end.cursor_shown);
    EXPECT_TRUE(run.end.full_brightness());
}

}  // namespace
