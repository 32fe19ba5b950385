// What the command line says of a board, made ready before the terminal is
// touched: the drop file read, the folder of applications looked at, and
// the messages when either will not do.
#include "terminal/tty/door.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

namespace {

// Line seven holds the handle, line ten the emulation (1, taken for ANSI) and line eleven the
// node, 5. The first test expects exactly this node and handle back, so a change here must be made
// in its table too.
const std::string door32_node5 = "2\r\n0\r\n0\r\nBoard\r\n1\r\nQ B\r\nquorbelix\r\n10\r\n60\r\n1\r\n5\r\n";
// The same eleven lines with emulation 0. It is read without a problem, yet on its own it must not
// turn code page 437 on.
const std::string door32_ascii = "2\r\n0\r\n0\r\nBoard\r\n1\r\nQ B\r\nqx\r\n10\r\n60\r\n0\r\n6\r\n";

// Fills the answer in directly, so no parsing of arguments takes part. An option left out is
// std::nullopt, which differs from an empty string: an empty folder name counts as given, and is
// refused.
CommandLineAnswer given(std::optional<std::string> drop_file, std::optional<std::string> folder,
                        bool code_page_437 = false)
{
    CommandLineAnswer answer;
    answer.drop_file = std::move(drop_file);
    answer.applications_folder = std::move(folder);
    answer.code_page_437 = code_page_437;
    return answer;
}

// A command line, and the message it is refused with or the place its
// applications go.
struct DoorCase {
    const char* name;
    CommandLineAnswer command_line;
    // Empty where the command line is accepted. Otherwise it is the whole message, compared to the
    // last full stop.
    std::string problem;
    // Compared only where no problem is expected, so refused cases leave it as {}.
    ApplicationPlace place;
};

TEST(Door, DropFileAndFolderMadeReadyOrRefused)
{
    TemporaryFolder folder;
    // Each stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before start_door reads it.
    std::ofstream(folder.file("door32.sys"), std::ios::binary) << door32_node5;
    std::ofstream(folder.file("nonsense.sys"), std::ios::binary) << "hello\r\n";
    // Writes no bytes, but opening the stream creates the file, which then stands where a folder
    // is wanted.
    std::ofstream(folder.file("a file"), std::ios::binary) << "";
    const std::string apps = folder.file("apps");
    std::filesystem::create_directory(apps);
    const std::string drop_file = folder.file("door32.sys");
    // Built at run time because the messages quote paths in the temporary folder. Without a drop
    // file the place has node 0 and an empty handle; without a folder its name is empty. The
    // escape byte in a file's name must come back as the four characters \033, so that the message
    // cannot steer the terminal it is printed on.
    const std::vector<DoorCase> cases = {
        {"nothing asked", given(std::nullopt, std::nullopt), "", {}},
        {"a folder", given(std::nullopt, apps), "", {apps, 0, ""}},
        {"a drop file", given(drop_file, std::nullopt), "", {"", 5, "quorbelix"}},
        {"both", given(drop_file, apps), "", {apps, 5, "quorbelix"}},
        {"a drop file that is not there",
         given(folder.file("missing.sys"), apps),
         "vaqapp: cannot use the drop file '" + folder.file("missing.sys") + "': No such file or directory.",
         {}},
        {"a drop file of no sense",
         given(folder.file("nonsense.sys"), apps),
         "vaqapp: cannot use the drop file '" + folder.file("nonsense.sys") +
             "': it is neither a DOOR32.SYS nor a DOOR.SYS.",
         {}},
        {"a drop file's name with a control code",
         given(folder.file("x\x1b[2J"), std::nullopt),
         "vaqapp: cannot use the drop file '" + folder.file("x\\033[2J") + "': No such file or directory.",
         {}},
        {"a folder that is not there",
         given(drop_file, folder.file("none")),
         "vaqapp: cannot keep applications in '" + folder.file("none") + "': No such file or directory.",
         {}},
        {"a folder that is a file",
         given(std::nullopt, folder.file("a file")),
         "vaqapp: cannot keep applications in '" + folder.file("a file") + "': it is not a folder.",
         {}},
        {"an empty folder name",
         given(std::nullopt, ""),
         "vaqapp: cannot keep applications in '': No such file or directory.",
         {}},
    };
    for (const DoorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DoorStart door = start_door(c.command_line);
        EXPECT_EQ(door.problem, c.problem);
        if (c.problem.empty()) {
            EXPECT_EQ(door.place.folder, c.place.folder);
            EXPECT_EQ(door.place.node, c.place.node);
            EXPECT_EQ(door.place.handle, c.place.handle);
        }
    }
}

// Either source is enough: a plain-text drop file does not overrule the option, as the last case
// shows.
TEST(Door, CodePage437AskedForByTheOptionOrTheDropFile)
{
    TemporaryFolder folder;
    std::ofstream(folder.file("ansi.sys"), std::ios::binary) << door32_node5;
    std::ofstream(folder.file("ascii.sys"), std::ios::binary) << door32_ascii;
    const struct {
        CommandLineAnswer command_line;
        bool expected;
    } cases[] = {
        {given(std::nullopt, std::nullopt), false},
        {given(std::nullopt, std::nullopt, true), true},
        {given(folder.file("ansi.sys"), std::nullopt), true},
        {given(folder.file("ascii.sys"), std::nullopt), false},
        {given(folder.file("ascii.sys"), std::nullopt, true), true},
    };
    for (const auto& c : cases) {
        const DoorStart door = start_door(c.command_line);
        // Stops the test at a refused command line, since the question below is only put to a door
        // that was made ready.
        ASSERT_EQ(door.problem, "");
        EXPECT_EQ(door_asks_for_code_page_437(c.command_line, door), c.expected)
            << c.command_line.drop_file.value_or("no drop file") << (c.command_line.code_page_437 ? ", --cp437" : "");
    }
}

}  // namespace
