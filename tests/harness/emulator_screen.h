// A real terminal emulator (libvterm) that shows what a program writes as a
// person at an xterm would see it: glyphs, 24-bit colours, the cursor, the
// title and modes, the palette. What the emulator answers itself (device
// attributes, the cursor's position, DECRQSS) and the sequences it does not
// know (the palette's OSC 4, XTVERSION) are handed to the one who plays the
// terminal, to answer or not.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/colour_names.h"
#include "tests/support/terminal_responders.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

// One cell as the emulator shows it. Colours are resolved to RGB; the
// default flags say the terminal's own default colour is meant.
struct CellView {
    std::string glyph;  // UTF-8; "" for a cell never written
    Rgb foreground{};
    Rgb background{};
    bool default_foreground = false;
    bool default_background = false;
    int foreground_index = -1;  // the palette entry the foreground names; -1 for a colour of its own
};

// libvterm (0.1) loses the start of a string sequence (OSC, DCS) that comes
// in two writes: the bytes of one not ended yet wait for the rest, so that
// the emulator and the log get each whole.
class WholeStrings {
public:
    // What can go to the emulator now of what has come.
    std::string take(std::string_view bytes);

private:
    std::string held_;
};

class EmulatorScreen {
public:
    struct Listener {
        std::function<void(std::string_view)> own_answer;              // what the emulator answers itself
        std::function<void(const ControlSequence&)> unknown_sequence;  // a CSI, OSC or DCS it does not know
    };

    EmulatorScreen(int columns, int rows, Listener listener);
    ~EmulatorScreen();
    EmulatorScreen(const EmulatorScreen&) = delete;
    EmulatorScreen& operator=(const EmulatorScreen&) = delete;

    void feed(std::string_view bytes);
    void resize(int columns, int rows);
    int columns() const { return columns_; }
    int rows() const { return rows_; }

    // Positions are (column, row), 1-based.
    CellView cell(int column, int row) const;
    std::string text_at(int column, int row, int length) const;
    std::string row_text(int row) const;  // the whole row, unwritten cells as blanks
    std::pair<int, int> cursor() const;
    bool cursor_visible() const { return cursor_visible_; }
    // The cursor's shape (VTERM_PROP_CURSORSHAPE_: 1 block, 2 underline,
    // 3 bar) and whether it blinks, as the program last set them.
    int cursor_shape() const { return cursor_shape_; }
    bool cursor_blinks() const { return cursor_blinks_; }
    // True when both colours of the pen are the terminal's defaults.
    bool pen_colours_default() const;

    // A palette entry 0..15 as the emulator draws it now, and as it started.
    Rgb palette_entry(int entry) const;
    void set_palette_entry(int entry, const Rgb& colour);
    // The terminal's own palette is another than libvterm's (xterm's).
    void set_own_palette(const std::array<Rgb, 16>& own);
    const std::array<Rgb, 16>& own_palette() const { return own_palette_; }

    // Terminal properties the program set: "cursorvisible=0", "title=...".
    const std::vector<std::string>& property_changes() const { return property_changes_; }
    int bells() const { return bells_; }
    int scrolled_lines() const { return scrolled_lines_; }

    // Callbacks of the emulator.
    void note_property(int property, const std::string& value);
    void note_bell() { ++bells_; }
    void note_scroll() { ++scrolled_lines_; }
    void own_answer(std::string_view bytes) const;
    void unknown_sequence(const ControlSequence& sequence) const;

private:
    int columns_;
    int rows_;
    Listener listener_;
    VTerm* terminal_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    std::array<Rgb, 16> own_palette_{};
    bool cursor_visible_ = true;
    int cursor_shape_ = 0;
    bool cursor_blinks_ = false;
    int bells_ = 0;
    int scrolled_lines_ = 0;
    std::vector<std::string> property_changes_;
};
