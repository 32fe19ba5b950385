// Everything a program sent besides text, written down in order by a parser
// of its own, whatever a terminal makes of it: "CSI ?25l",
// "CSI 38;2;255;255;255m", "ESC 7", "OSC 0;x", "C0 7"; how many times each
// byte came; and the palette entries it set (OSC 4) or reset (OSC 104).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/colour_names.h"

struct VTerm;

// A palette entry the program set (OSC 4), in the order it came.
struct PaletteChange {
    int entry = 0;
    Rgb colour{};
};

class SequenceLog {
public:
    SequenceLog();
    ~SequenceLog();
    SequenceLog(const SequenceLog&) = delete;
    SequenceLog& operator=(const SequenceLog&) = delete;

    void feed(std::string_view bytes);

    const std::vector<std::string>& sequences() const { return sequences_; }
    // A terminal may swallow a byte without a word (libvterm a CAN).
    std::size_t byte_count(unsigned char byte) const { return byte_counts_[byte]; }
    const std::vector<PaletteChange>& palette_changes() const { return palette_changes_; }
    int palette_resets() const { return palette_resets_; }

    // The parser's callbacks.
    void note_sequence(std::string text);
    void note_osc(std::string_view command);

private:
    VTerm* parser_ = nullptr;
    std::vector<std::string> sequences_;
    std::array<std::size_t, 256> byte_counts_{};
    std::vector<PaletteChange> palette_changes_;
    int palette_resets_ = 0;
};
