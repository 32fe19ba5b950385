// A board's drop file: what a bulletin board tells a door it starts of the
// caller, as a text file in the node's folder. Two formats are read, each
// told by its first line:
//
// - DOOR32.SYS, 11 lines: 1 the connection (0 local, 1 serial, 2 telnet),
//   7 the caller's handle, 10 the emulation (0 ASCII, 1 ANSI, 2 Avatar,
//   3 RIP, 4 Max Graphics), 11 the node;
// - DOOR.SYS, 31 lines or 52: 1 the port ("COM0:" local, "COM1:"...), 4 the
//   node, 20 the graphics ("GR" ANSI, "NG" none, "7E" 7 bits), 36 the
//   caller's handle (52 lines only).
//
// Lines end with CR LF or LF. Nothing else of the file is kept: a DOOR.SYS
// holds the caller's password (line 14), which is never read into anything.
// Pure but for read_drop_file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the caller's terminal shows. ANSI (and the graphics modes beyond
// it) is the PC's: code page 437 glyphs, as the board passes them on.
enum class DropFileEmulation { not_said, plain_text, ansi };

struct DropFile {
    int node = 0;  // 0: local, or not said
    // As the board wrote it, without control bytes and at most 64 bytes;
    // made safe for a file name where it becomes one.
    std::string handle;
    DropFileEmulation emulation = DropFileEmulation::not_said;
};

// The drop file, or why the text is none: `problem` says so in a few words
// for a message.
struct DropFileReading {
    std::optional<DropFile> drop_file;
    std::string problem;
};

// The text of a drop file, whatever the file's name.
DropFileReading parse_drop_file(std::string_view text);

// The file at `path`, read whole at once: a regular file of at most 64 KiB
// (a drop file is a few hundred bytes). Anything else, a FIFO or a device
// among them, is refused without waiting on it.
DropFileReading read_drop_file(const std::string& path);

// Whether the board's drop file says the caller's terminal is the PC's.
bool drop_file_speaks_code_page_437(const DropFile& drop_file);
