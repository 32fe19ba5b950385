// Runs the whole program through vaqapp_script and reads back its report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ConsoleState {
    int cursor_column = 0;
    int cursor_row = 0;
    bool cursor_shown = false;
    int cursor_start = 0;
    int cursor_end = 0;
    int attribute = 0;
    std::array<std::array<int, 3>, 64> dac{};
    std::array<std::u32string, 25> screen;   // 80 glyphs a row
    std::array<std::string, 25> attributes;  // 160 hex digits a row

    // Row and columns 1-based, as on the screen.
    std::u32string text(int row, int column, int length) const;
    std::string text_utf8(int row, int column, int length) const;
    int attribute_at(int column, int row) const;
    bool full_brightness() const;  // registers 0..63 at their start-up colours
};

struct Snap {
    std::string name;
    long long time_ms = 0;
    ConsoleState state;
};

struct ScriptRun {
    int exit_status = -1;  // of the process
    std::string output;    // its standard output
    bool stalled = false;
    int exit_code = -1;  // as the report says
    long long time_ms = -1;
    std::vector<int> keys_left;
    ConsoleState end;
    std::vector<Snap> snaps;

    const Snap& snap(const std::string& name) const;
};

// Runs the script in `folder` (a fresh one, removed afterwards, when empty).
// `prefix` goes before the program on its command line, e.g. to run it as
// another user.
ScriptRun run_script(const std::string& script, const std::string& folder = {},
                     const std::vector<std::string>& prefix = {});

// A script vaqapp_script should refuse: how it ended and what it said.
struct RejectedScript {
    std::string script_path;
    int exit_status = -1;
    std::string error;  // its standard error
    bool report_written = false;
};

RejectedScript run_rejected_script(const std::string& script);

// One line of a script: "TIME EVENT".
std::string at(long long time_ms, const std::string& event);

std::u32string utf32(const std::string& utf8);
