/*
 * Checks how a drop file's text becomes a node, a handle and an emulation, or else a problem in
 * words. Small builders write the lines of both formats with the fields under test put in their
 * places, and the parser's result is boiled down to one string, so a whole reading is compared at
 * once. Most cases go to the parser as text alone. The last test goes through the file system
 * instead, with files at the size limit and paths that are no regular file.
 */
#include "terminal/drop_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/printable_bytes.h"
#include "tests/support/temporary_folder.h"

namespace {

// A drop file's lines, each ended by CR LF.
std::string file_of(const std::vector<std::string>& lines, const std::string& line_end = "\r\n")
{
    // The line end is added after the last line as well, so eleven lines give eleven line ends,
    // and an empty list gives an empty text.
    std::string text;
    for (const std::string& line : lines)
        text += line + line_end;
    return text;
}

// DOOR32.SYS as a board writes it, with its own node, handle and emulation.
std::vector<std::string> door32(const std::string& node, const std::string& handle, const std::string& emulation)
{
    // The handle is the seventh entry, the emulation the tenth and the node the eleventh. The
    // fifth and sixth hold another number and a name, so a parser that took the wrong line would
    // show it in the result.
    return {"2", "5", "38400", "Synchronet 3.20", "7", "Quor Belix", handle, "50", "60", emulation, node};
}

// DOOR.SYS of 52 lines: the node on line 4, the graphics on line 20, the
// password on 14, the handle on 36; shorter where `lines` says.
std::vector<std::string> door_sys(const std::string& node, const std::string& graphics, const std::string& handle,
                                  std::size_t lines = 52)
{
    // Every line not set below stays "0". At least 20 lines are needed, since index 19 is written
    // without a check; the tests ask for 30, 31 or 52.
    std::vector<std::string> file(lines, "0");
    file[0] = "COM0:";
    file[3] = node;
    file[9] = "Quor Belix";
    // A word found nowhere else in the file, so the password test can search for it.
    file[13] = "SECRET";
    file[19] = graphics;
    if (lines >= 36)
        file[35] = handle;
    return file;
}

// What a reading comes to, in a few words.
std::string described(const DropFileReading& reading)
{
    // Must come first: the optional is dereferenced right after, and it is empty when the reading
    // failed.
    if (!reading.drop_file)
        return "problem: " + reading.problem;
    const DropFile& drop_file = *reading.drop_file;
    // Whatever is neither ansi nor plain_text is described as "not said".
    const char* emulation = drop_file.emulation == DropFileEmulation::ansi         ? "ansi"
                            : drop_file.emulation == DropFileEmulation::plain_text ? "plain"
                                                                                   : "not said";
    // The brackets make an empty handle, or blanks left at its ends, visible in the compared
    // string.
    return "node " + std::to_string(drop_file.node) + ", handle [" + printable(drop_file.handle) + "], " + emulation;
}

struct DropFileCase {
    // Printed when the case fails, as the loop sets no trace.
    const char* name;
    std::string text;
    std::string expected;
};

TEST(DropFile, EachFormatGivesTheNodeTheHandleAndTheEmulation)
{
    std::vector<std::string> unix_lines = door32("4", "qx", "1");
    std::vector<std::string> short_door32 = door32("4", "qx", "1");
    // Takes off the node, the last of the eleven lines, which leaves the ten that the message must
    // count.
    short_door32.pop_back();
    // Limits worth knowing: a handle of 100 letters is cut to 64, and blanks around a field go
    // while those inside it stay. Nodes 70000 and -1 get the same message as a word. An emulation
    // of 7 is accepted as not said, but the word ANSI there is refused. The lower-case port line
    // plus 30 lines of "2" makes 31 lines, the short form, so its node is 2 and its handle empty.
    const std::vector<DropFileCase> cases = {
        // DOOR32.SYS: each emulation; CR LF, LF, or no end on the last line
        {"door32 ascii", file_of(door32("1", "quorbelix", "0")), "node 1, handle [quorbelix], plain"},
        {"door32 ansi", file_of(door32("2", "quorbelix", "1")), "node 2, handle [quorbelix], ansi"},
        {"door32 avatar", file_of(door32("3", "q", "2")), "node 3, handle [q], ansi"},
        {"door32 max graphics", file_of(door32("3", "q", "4")), "node 3, handle [q], ansi"},
        {"door32 unknown emulation", file_of(door32("3", "q", "7")), "node 3, handle [q], not said"},
        {"door32 lines ended by LF", file_of(unix_lines, "\n"), "node 4, handle [qx], ansi"},
        {"door32 last line unended", file_of(unix_lines) + "", "node 4, handle [qx], ansi"},
        {"door32 blanks around", file_of(door32(" 12 ", "  two words  ", "1 ")), "node 12, handle [two words], ansi"},
        {"door32 node 0 (local)", file_of(door32("0", "sysop", "1")), "node 0, handle [sysop], ansi"},
        {"door32 empty handle", file_of(door32("5", "", "1")), "node 5, handle [], ansi"},
        // what reaches a name or the screen: control bytes gone, 64 bytes at most
        {"door32 control bytes in the handle",
         file_of(door32("1",
                        "a\x1b[2Jb\x07\x7f"
                        "c",
                        "1")),
         "node 1, handle [a[2Jbc], ansi"},
        {"door32 long handle", file_of(door32("1", std::string(100, 'h'), "1")),
         "node 1, handle [" + std::string(64, 'h') + "], ansi"},
        {"door32 path in the handle", file_of(door32("1", "../../etc/passwd", "1")),
         "node 1, handle [../../etc/passwd], ansi"},
        // DOOR.SYS: 52 lines or the 31 of the first format
        {"door.sys graphics", file_of(door_sys("7", "GR", "quorbelix")), "node 7, handle [quorbelix], ansi"},
        {"door.sys no graphics", file_of(door_sys("7", "NG", "q")), "node 7, handle [q], plain"},
        {"door.sys 7 bits", file_of(door_sys("7", "7E", "q")), "node 7, handle [q], plain"},
        {"door.sys other graphics", file_of(door_sys("7", "XX", "q")), "node 7, handle [q], not said"},
        {"door.sys 31 lines", file_of(door_sys("9", "GR", "", 31)), "node 9, handle [], ansi"},
        {"door.sys port in lower case", "com1\r\n" + file_of(std::vector<std::string>(30, "2")),
         "node 2, handle [], not said"},
        // no sense
        {"empty", "", "problem: it is neither a DOOR32.SYS nor a DOOR.SYS"},
        {"text", "hello\r\nworld\r\n", "problem: it is neither a DOOR32.SYS nor a DOOR.SYS"},
        {"door32 too short", file_of(short_door32), "problem: a DOOR32.SYS has 11 lines; this one has 10"},
        {"door32 node not a number", file_of(door32("one", "q", "1")), "problem: line 11 (the node) is not a number"},
        {"door32 node too large", file_of(door32("70000", "q", "1")), "problem: line 11 (the node) is not a number"},
        {"door32 negative node", file_of(door32("-1", "q", "1")), "problem: line 11 (the node) is not a number"},
        {"door32 emulation not a number", file_of(door32("1", "q", "ANSI")),
         "problem: line 10 (the emulation) is not a number"},
        {"door.sys too short", file_of(door_sys("1", "GR", "", 30)),
         "problem: a DOOR.SYS has 31 lines or 52; this one has 30"},
        {"door.sys node not a number", file_of(door_sys("x", "GR", "q")), "problem: line 4 (the node) is not a number"},
        {"port without a number", "COM:\r\n" + file_of(std::vector<std::string>(30, "2")),
         "problem: it is neither a DOOR32.SYS nor a DOOR.SYS"},
    };
    // One failing case does not stop the rest, since EXPECT_EQ lets the loop go on.
    for (const DropFileCase& c : cases)
        EXPECT_EQ(described(parse_drop_file(c.text)), c.expected) << c.name;
}

// Nothing of the password line is kept anywhere in what is read.
TEST(DropFile, ThePasswordOfADoorSysIsNotKept)
{
    const DropFileReading reading = parse_drop_file(file_of(door_sys("1", "GR", "q")));
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(reading.drop_file);
    // The handle and the problem are the two texts a reading is seen to carry here, so both are
    // searched.
    EXPECT_EQ(reading.drop_file->handle.find("SECRET"), std::string::npos);
    EXPECT_EQ(reading.problem.find("SECRET"), std::string::npos);
}

TEST(DropFile, OnlyAnsiSpeaksCodePage437)
{
    // A drop file that does not say its emulation counts as no, the same as plain text.
    for (const auto& [emulation, expected] :
         {std::pair{DropFileEmulation::ansi, true}, std::pair{DropFileEmulation::plain_text, false},
          std::pair{DropFileEmulation::not_said, false}}) {
        DropFile drop_file;
        drop_file.emulation = emulation;
        EXPECT_EQ(drop_file_speaks_code_page_437(drop_file), expected);
    }
}

// A fifo with no writer would block a plain open for reading, and /dev/zero never ends, so a
// reader that did not check the kind of file first could hang this test instead of failing it.
TEST(DropFile, ReadsARegularFileAndRefusesAnythingElseWithoutWaiting)
{
    TemporaryFolder folder;
    std::ofstream(folder.file("door32.sys"), std::ios::binary) << file_of(door32("3", "qx", "1"));
    // 65,537 bytes, one more than the limit.
    std::ofstream(folder.file("large"), std::ios::binary) << std::string(64 * 1024 + 1, '1');
    // Kept for its size: these 63 bytes and 65,473 line feeds make the 65,536 of the file below,
    // the largest still accepted. The blank lines must not count against the format.
    const std::string door32_text = file_of(door32("3", "qx", "1"));
    // 64 KiB exactly, blank lines after the eleven
    std::ofstream(folder.file("just"), std::ios::binary)
        << door32_text << std::string(64 * 1024 - door32_text.size(), '\n');
    // An ASSERT, since without the fifo its case would only meet a missing file.
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    // These problems carry neither the path nor a full stop; the messages expected of start_door
    // have both around the same words.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {folder.file("door32.sys"), "node 3, handle [qx], ansi"},
        {folder.file("just"), "node 3, handle [qx], ansi"},
        {folder.file("missing"), "problem: No such file or directory"},
        {folder.path(), "problem: it is not a file"},
        {folder.file("fifo"), "problem: it is not a file"},
        {"/dev/zero", "problem: it is not a file"},
        {folder.file("large"), "problem: it is larger than a drop file can be (64 KiB)"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(described(read_drop_file(path)), expected) << path;
}

}  // namespace
