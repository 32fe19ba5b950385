// What a terminal answers when a program asks it something, for the
// stand-ins of a terminal: the end-to-end harness, which parses the
// program's output with libvterm, and the bench's reader, which picks the
// sequences out itself (SequenceReader). Each hands every CSI, OSC and DCS
// sequence its emulator does not handle itself to the responders of the
// terminal it plays, in turn; each responder answers the questions it knows.
// Where the emulator has an answer of its own (libvterm's device attributes,
// cursor position, DECRQSS), a responder may send another or none instead.
// Another terminal's ways are another responder: a class with a function.
// A terminal that takes the program's bytes other than as libvterm does
// has a front of its own before the emulator (CtermFront).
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
    std::string leader;                 // CSI: "?", ">", "=" or ""
    std::vector<long> arguments;        // CSI: its numbers, -1 for one left out
    std::string intermediates;          // CSI: " ", "$", ...
    char command = 0;                   // CSI: the final byte
    std::string text;                   // OSC, DCS: everything between the introducer and the end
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

// The device status (CSI 5 n): "no malfunction" (CSI 0 n), as every
// terminal answers it.
class StatusResponder : public TerminalResponder {
public:
    std::string answer(const ControlSequence& sequence) override;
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
    bool takes_resets = true;     // OSC 104, bare or of entries (urxvt knows neither)
    // A colour set as #rrggbb is reported with each component shifted to 16
    // bits (ce as ce00), as urxvt does, not scaled (ce as cece).
    bool reports_sets_shifted = false;
    // A bare OSC 104 resets nothing, and the sets of the OSC 4 after it are
    // lost, as in mlterm; OSC 104 of entries works.
    bool loses_sets_after_bare_reset = false;
    // It ignores an OSC with more parameters than this, as alacritty does
    // beyond 16; 0 for no limit.
    int most_osc_parameters = 0;
    // It acts on an OSC only where ST ends it, as CTerm, which ends the
    // string at a BEL and rings that instead.
    bool acts_only_after_st = false;
    // It takes a colour only as rgb:R/G/B and reads no further in an OSC 4
    // after any other (CTerm); others also take #rrggbb and names.
    bool takes_rgb_only = false;
    // It reports colours as rgb:RR/GG/BB, 8 bits a component (CTerm).
    bool reports_eight_bits = false;
};

inline constexpr PaletteWays xterm_palette_ways{};
inline constexpr PaletteWays konsole_palette_ways{.draws_changes = false};  // answers as set, draws its own
inline constexpr PaletteWays ignoring_palette_ways{.reports_changes = false, .draws_changes = false};
inline constexpr PaletteWays urxvt_palette_ways{.takes_resets = false, .reports_sets_shifted = true};
inline constexpr PaletteWays mlterm_palette_ways{.loses_sets_after_bare_reset = true};
inline constexpr PaletteWays alacritty_palette_ways{.most_osc_parameters = 16};
inline constexpr PaletteWays cterm_palette_ways{
    .acts_only_after_st = true, .takes_rgb_only = true, .reports_eight_bits = true};

// The 16 entries of the text colours: answers "?" with an entry's colour,
// takes changes as `ways` says, and OSC 104 puts its own colours back, all
// of them or those named. `draw(entry, colour)` is told each change to what
// the terminal draws.
class PaletteResponder : public TerminalResponder {
public:
    using Draw = std::function<void(int entry, const Rgb& colour)>;
    PaletteResponder(const std::array<Rgb, 16>& own, PaletteWays ways, Draw draw = {});
    std::string answer(const ControlSequence& sequence) override;

private:
    std::string own_name(std::size_t entry) const;  // its own colour of the entry, as it reports it
    void reset(int entry);
    void set(int entry, std::string_view name, const Rgb& colour);

    std::array<Rgb, 16> own_;
    std::array<std::string, 16> reported_;  // each entry as it answers for it
    PaletteWays ways_;
    Draw draw_;
    bool losing_next_set_ = false;
};

// xterm's own colours of entries 0..15, as it reports them.
extern const std::array<Rgb, 16> xterm_palette;
// CTerm's (SyncTERM's) own: the PC's colours with 168 and 84 for 42 and 21
// of 63.
extern const std::array<Rgb, 16> cterm_palette;

// The cursor's colour (OSC 12): answers "?" with its own where it
// `reports`, takes a colour a program sets, and OSC 112 puts its own back
// where it `resets`. `change(colour)` is told each change, nullopt for its
// own colour back.
class CursorColourResponder : public TerminalResponder {
public:
    using Change = std::function<void(const std::optional<Rgb>& colour)>;
    CursorColourResponder(const Rgb& own, bool reports, bool resets, Change change);
    std::string answer(const ControlSequence& sequence) override;

private:
    Rgb own_;
    bool reports_;
    bool resets_;
    Change change_;
};

// CTerm's primary device attributes: "CTerm" in its letters' codes, then
// its version (1.332).
inline constexpr std::string_view cterm_attributes = "\x1b[=67;84;101;114;109;1;332c";

// CTerm's answers (SyncTERM 1.10a) besides its palette: its device
// attributes `cterm_attributes` in place of the emulator's own; its
// cursor's shape (DECRQSS of DECSCUSR) as a blinking underline; its
// capabilities (CSI < c); its default colours (OSC 10 and 11) where ST ends
// the question. It answers no XTVERSION (CSI > q), no OSC 12 and no window
// report (CSI 18 t), and takes no request for a size (CSI 8;...t, a
// private sequence of its own there).
class CtermResponder : public TerminalResponder {
public:
    std::string answer(const ControlSequence& sequence) override;
    std::optional<std::string> instead_of(std::string_view emulators_answer) override;
};

// A terminal that answers no status request (DECRQSS), as urxvt: the
// emulator's own status reports are withheld.
class NoStatusReports : public TerminalResponder {
public:
    std::string answer(const ControlSequence&) override { return ""; }
    std::optional<std::string> instead_of(std::string_view emulators_answer) override;
};

// A terminal that takes a program's request for a size of its window
// (CSI 8 ; rows ; columns t), as VTE, mlterm and urxvt do: `resize(columns,
// rows)` is told each.
class SizeRequestResponder : public TerminalResponder {
public:
    using Resize = std::function<void(int columns, int rows)>;
    explicit SizeRequestResponder(Resize resize) : resize_(std::move(resize)) {}
    std::string answer(const ControlSequence& sequence) override;

private:
    Resize resize_;
};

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

// The ways of CTerm, SyncTERM's terminal, in front of an emulator that
// decodes UTF-8 (libvterm): every byte of text from 0x80 up is the glyph of
// its code page 437 code, so that UTF-8 shows as CTerm shows it (─ as ΓöÇ);
// an OSC string ends at a BEL, which CTerm then rings, and is not acted on;
// and the modes CTerm's screen keeps besides libvterm's are followed: auto-
// wrap (CSI ? 7 h / l, on again after RIS). CTerm wraps as soon as the last
// column is written, where libvterm waits for the next glyph; the session
// that feeds the pieces makes up the difference (PtyTerminal).

// What the emulator is fed of the program's bytes: a glyph of text, or
// controls and sequences.
struct CtermPiece {
    std::string bytes;
    bool glyph = false;
    bool autowrap = true;  // autowrap on as this piece comes (for a glyph: whether it wraps)
};

class CtermFront {
public:
    // The pieces of what the program wrote, in order; a sequence not ended
    // yet waits for the rest.
    std::vector<CtermPiece> take(std::string_view bytes);

    bool autowrap() const { return autowrap_; }
    // OSC strings that a BEL ended (each rang the bell, and did nothing).
    int strings_ended_by_bell() const { return strings_ended_by_bell_; }

private:
    enum class State { ground, escape, csi, string, string_escape };
    void step(char byte, std::vector<CtermPiece>& pieces);
    void finish_csi(std::vector<CtermPiece>& pieces);
    void finish_escape(char byte, std::vector<CtermPiece>& pieces);

    State state_ = State::ground;
    std::string sequence_;  // from its ESC
    bool osc_ = false;      // the string is an OSC (others end at ST alone)
    bool autowrap_ = true;
    int strings_ended_by_bell_ = 0;
};

// The UTF-8 form of a code page 437 code's glyph, 0x80 up, and the ASCII it
// shares below: as CTerm draws it, and as a UTF-8 terminal sends the
// character when it is typed.
std::string code_page_437_glyph(unsigned char code);
