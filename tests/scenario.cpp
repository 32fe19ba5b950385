/*
 * Turns a script given as text into a finished run: the script is written to a file, vaqapp_script
 * runs on it as a child process, and the report it leaves is parsed into a ScriptRun. The report
 * is read strictly in order: the outcome, the time, the unread keys, the state at the end, then
 * the snapshots. read_block handles each console state, so the end and the snapshots share one
 * layout. run_rejected_script starts the program the same way but collects its standard error and
 * merely notes whether a report exists. The ConsoleState methods then answer questions in 1-based
 * screen positions.
 */
#include "tests/scenario.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "console/vga_dac.h"
#include "tests/support/file_content.h"
#include "tests/support/temporary_folder.h"

namespace {

// Runs the command in `folder`; what it writes to `captured_fd` (standard
// output or standard error) is returned.
std::string run_command(const std::vector<std::string>& command, const std::string& folder, int& status,
                        int captured_fd = STDOUT_FILENO)
{
    int pipe_fds[2] = {-1, -1};
    if (pipe(pipe_fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child == 0) {
        // The captured descriptor becomes a copy of the pipe's write end, so both original ends
        // can be closed before the program starts.
        dup2(pipe_fds[1], captured_fd);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stream buffers inherited
        // from the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    // The parent has to give up its own write end, or the read loop below would wait for an end of
    // file that cannot come.
    close(pipe_fds[1]);
    std::string output;
    char buffer[4096];
    // The pipe is drained before waitpid. Waiting first could hang, with the child blocked on a
    // full pipe.
    for (ssize_t n = 0; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    // A child killed by a signal gives 128 plus the signal number, as shells do: signal 9 becomes
    // 137.
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return output;
}

// Throws when the text does not start with a hex number, so a broken report stops the test.
int parse_hex(const std::string& text)
{
    return static_cast<int>(std::stoul(text, nullptr, 16));
}

// Reads one console state. The labels are read into `word` and dropped unchecked, so the order of
// reads here must match the order in the report.
ConsoleState read_block(std::istream& in)
{
    ConsoleState state;
    std::string word, shown, line;
    in >> word >> state.cursor_column >> state.cursor_row >> shown >> state.cursor_start >> state.cursor_end;
    state.cursor_shown = shown == "shown";
    in >> word >> line;
    state.attribute = parse_hex(line);
    for (auto& colour : state.dac) {
        int index = 0;
        in >> word >> index >> colour[0] >> colour[1] >> colour[2];
    }
    std::getline(in >> std::ws, line);  // "screen"
    for (auto& row : state.screen) {
        // No white space is skipped here, because leading blanks belong to the row. Skipping them
        // would shift every column.
        std::getline(in, line);
        row = utf32(line);
    }
    std::getline(in, line);  // "attributes"
    for (auto& row : state.attributes)
        std::getline(in, row);
    return state;
}

}  // namespace

// Expects well-formed UTF-8; a sequence cut off by the end of the text is decoded from the bytes
// there are. Example: C2 BD has length 2, the lead keeps its low five bits, 2, and (2 << 6) | 0x3D
// gives U+00BD.
std::u32string utf32(const std::string& utf8)
{
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t character = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
            character = (character << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        out.push_back(character);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// A row outside 1 to 25 throws. A length that reaches past the end of the row is cut there.
std::u32string ConsoleState::text(int row, int column, int length) const
{
    return screen.at(static_cast<std::size_t>(row - 1))
        .substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(length));
}

std::string ConsoleState::text_utf8(int row, int column, int length) const
{
    std::string out;
    for (char32_t character : text(row, column, length)) {
        if (character >= 0x80)
            throw std::runtime_error("text_utf8 is for ASCII rows");
        out.push_back(static_cast<char>(character));
    }
    return out;
}

// Takes the column first, unlike text(). A cell is two hex digits, so column 24 starts at offset
// 46.
int ConsoleState::attribute_at(int column, int row) const
{
    return parse_hex(
        attributes.at(static_cast<std::size_t>(row - 1)).substr(static_cast<std::size_t>((column - 1) * 2), 2));
}

bool ConsoleState::full_brightness() const
{
    for (int i = 0; i < 64; ++i) {
        const DacEntry colour = dac_default_colour(i);
        if (dac[static_cast<std::size_t>(i)] != std::array<int, 3>{colour.red, colour.green, colour.blue})
            return false;
    }
    return true;
}

// The first snapshot of that name wins. The reference points into `snaps` and lives no longer than
// the run it came from.
const Snap& ScriptRun::snap(const std::string& name) const
{
    for (const Snap& taken : snaps)
        if (taken.name == name)
            return taken;
    throw std::runtime_error("no snap named " + name);
}

std::string at(long long time_ms, const std::string& event)
{
    return std::to_string(time_ms) + " " + event + "\n";
}

RejectedScript run_rejected_script(const std::string& script)
{
    const TemporaryFolder folder("script");
    RejectedScript run;
    run.script_path = folder.path() + "/test.script";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the program starts.
    std::ofstream(run.script_path, std::ios::binary) << script;
    const std::string report_path = folder.path() + "/test.report";
    run.error = run_command({VAQAPP_SCRIPT_PATH, run.script_path, report_path}, folder.path(), run.exit_status,
                            STDERR_FILENO);
    // Has to be asked before the return, when the folder is removed.
    run.report_written = std::filesystem::exists(report_path);
    return run;
}

ScriptRun run_script(const std::string& script, const std::string& folder, const std::vector<std::string>& prefix)
{
    // Declared at function level so that a fresh folder lasts until the report has been read.
    std::optional<TemporaryFolder> fresh;
    if (folder.empty())
        fresh.emplace("script");
    const std::string where = folder.empty() ? fresh->path() : folder;
    const std::string script_path = where + "/test.script";
    const std::string report_path = where + "/test.report";
    std::ofstream(script_path, std::ios::binary) << script;
    // In a folder used before, an old report could otherwise pass for the result of a run that
    // wrote none.
    std::remove(report_path.c_str());

    std::vector<std::string> command = prefix;
    command.insert(command.end(), {VAQAPP_SCRIPT_PATH, script_path, report_path});
    ScriptRun run;
    run.output = run_command(command, where, run.exit_status);

    // A missing report reads as empty text and ends in the failure branch below.
    std::istringstream report(file_content(report_path).value_or(""));
    std::string word;
    report >> word;
    if (word == "end") {
        // A stalled run has a second word here and no exit code, so exit_code stays at -1.
        report >> word;
        run.stalled = true;
    } else if (word == "exit") {
        report >> run.exit_code;
    } else {
        ADD_FAILURE() << "no report from vaqapp_script; its output: " << run.output;
        return run;
    }
    report >> word >> run.time_ms;
    std::string keys;
    std::getline(report >> std::ws, keys);
    // Cuts off the label and reads numbers until the line ends: "keys-left 120" gives {120}, and
    // the bare label gives an empty list.
    std::istringstream codes(keys.substr(std::string("keys-left").size()));
    for (int code = 0; codes >> code;)
        run.keys_left.push_back(code);
    run.end = read_block(report);
    while (report >> word && word == "snap") {
        // The name may hold blanks; the time is the last word of the line.
        std::string line;
        std::getline(report >> std::ws, line);
        const std::size_t last_blank = line.rfind(' ');
        Snap snap;
        snap.name = line.substr(0, last_blank);
        snap.time_ms = std::stoll(line.substr(last_blank + 1));
        snap.state = read_block(report);
        run.snaps.push_back(std::move(snap));
    }
    return run;
}
