// What a terminal answers when a program asks it something, for the
// stand-ins of a terminal: the end-to-end harness, which parses the
// program's output with libvterm, and the bench's reader, which picks the
// sequences out itself (SequenceReader). Each hands every CSI, OSC and DCS
// sequence its emulator does not handle itself to the responders of the
// terminal it plays, in turn; each responder answers the questions it knows.
// Where the emulator has an answer of its own (libvterm's device attributes,
// cursor position, DECRQSS), a responder may send another or none instead.
// Another terminal's ways are another responder: a class with a function.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/colour_names.h"

// A control sequence as a terminal's parser splits it.
struct ControlSequence {
    enum class Kind { csi, osc, dcs };
    Kind kind = Kind::csi;
    std::string leader;           // CSI: "?", ">", "=" or ""
    std::vector<long> arguments;  // CSI: its numbers, -1 for one left out
    std::string intermediates;    // CSI: " ", "$", ...
    char command = 0;             // CSI: the final byte
    std::string text;             // OSC, DCS: everything between the introducer and the end
    std::string terminator = "\x1b\\";  // OSC: BEL or ST, as the program ended it; answered alike
};

class TerminalResponder {
public:
    virtual ~TerminalResponder() = default;
    // The bytes the terminal sends back; "" for none.
    virtual std::string answer(const ControlSequence& sequence) = 0;
    // What the terminal sends where its emulator has answered itself;
    // nullopt lets the emulator's answer go as it is.
    virtual std::optional<std::string> instead_of([[maybe_unused]] std::string_view emulators_answer)
    {
        return std::nullopt;
    }
};

using Responders = std::vector<std::unique_ptr<TerminalResponder>>;

// Every responder's answer to the sequence, in their order.
std::string answers_to(Responders& responders, const ControlSequence& sequence);
// The emulator's own answer, or what the first responder that has another
// sends instead.
std::string own_answer_through(Responders& responders, std::string_view emulators);

// A terminal that answers nothing at all, not even what its emulator would.
class SilentResponder : public TerminalResponder {
public:
    std::string answer(const ControlSequence&) override { return ""; }
    std::optional<std::string> instead_of(std::string_view) override { return std::string(); }
};

// The primary device attributes (CSI c, CSI 0 c), as `answer` gives them.
class AttributesResponder : public TerminalResponder {
public:
    explicit AttributesResponder(std::string answer) : answer_(std::move(answer)) {}
    std::string answer(const ControlSequence& sequence) override;

private:
    std::string answer_;
};

// xterm's primary device attributes: a VT420 with colour and the rest.
inline constexpr std::string_view xterm_attributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

// The terminal's name and version (XTVERSION, CSI > q): DCS > | text ST.
class VersionResponder : public TerminalResponder {
public:
    explicit VersionResponder(std::string name_and_version) : text_(std::move(name_and_version)) {}
    std::string answer(const ControlSequence& sequence) override;

private:
    std::string text_;
};

// How a terminal treats a program's palette requests (OSC 4, OSC 104).
struct PaletteWays {
    bool reports_changes = true;  // its answers give the colour a program set an entry to
    bool draws_changes = true;    // and it draws with that colour
};

inline constexpr PaletteWays xterm_palette_ways{true, true};
inline constexpr PaletteWays konsole_palette_ways{true, false};  // answers as set, draws its own
inline constexpr PaletteWays ignoring_palette_ways{false, false};

// The 16 entries of the text colours: answers "?" with an entry's colour,
// takes changes as `ways` says, and OSC 104 puts its own colours back.
// `draw(entry, colour)` is told each change to what the terminal draws.
class PaletteResponder : public TerminalResponder {
public:
    using Draw = std::function<void(int entry, const Rgb& colour)>;
    PaletteResponder(const std::array<Rgb, 16>& own, PaletteWays ways, Draw draw = {});
    std::string answer(const ControlSequence& sequence) override;

private:
    std::array<Rgb, 16> own_;
    std::array<Rgb, 16> reported_;
    PaletteWays ways_;
    Draw draw_;
};

// xterm's own colours of entries 0..15, as it reports them.
extern const std::array<Rgb, 16> xterm_palette;

// Picks the CSI, OSC and DCS sequences out of a program's output as a
// terminal's parser does (ECMA-48), for a stand-in without an emulator; text
// and other controls are passed over.
class SequenceReader {
public:
    // each(sequence) for every sequence the bytes complete.
    void feed(std::string_view bytes, const std::function<void(const ControlSequence&)>& each);

private:
    enum class State { ground, escape, csi, string, string_escape };
    void finish_csi(char command, const std::function<void(const ControlSequence&)>& each);

    State state_ = State::ground;
    ControlSequence sequence_;
    std::string csi_parameters_;
};
