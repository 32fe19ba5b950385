// The terminal's answers to the device's queries at start-up, picked out of
// what it sends as keys. Pure: fed bytes, it hands back the bytes that are
// keys, in order, and keeps what the answers said.
//
// Six answers are recognised: a palette entry (OSC 4 ; index ; colour,
// ended by BEL or ST, or by a bare ESC as urxvt ends it), as a terminal
// that lets a program set its palette gives it when asked with "?"; the
// cursor's colour (OSC 12 ; colour), as one that lets a program set that
// gives it; a status report (DCS Ps $ r text ST), the answer to DECRQSS,
// here for the cursor's shape (text "Ps SP q", DECSCUSR's number); the
// terminal's name and version (DCS > | text ST), as xterm, konsole and
// others give it for XTVERSION; and the primary device attributes (CSI ?
// ... c, and CTerm's CSI = ... c), which every terminal gives and which,
// asked last, says that every answer before it has come; and the device
// status (CSI 0 n), the answer to the request the device sends after each
// frame (writer_request_status): it says that all before the request has
// reached the terminal. Bytes that start like an answer but turn out to be
// something else (Up is ESC [ A) are handed on as keys, unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "terminal/colour_mode.h"
#include "terminal/output/palette_command.h"

// A palette entry as the terminal gave it: its colour as it named it, exactly as sent
// (so that it can be handed back unchanged), and that colour in 8 bits.
struct PaletteEntryAnswer {
    bool given = false;
    std::array<char, 48> text{};
    std::size_t text_size = 0;
    std::string_view colour_text() const { return {text.data(), text_size}; }
    Rgb8 colour{};
};

struct AnswerScanner {
    std::array<char, 80> held{};  // the start of what may be an answer
    std::size_t held_size = 0;
    std::array<PaletteEntryAnswer, 16> entries{};  // the last answer for each entry 0..15
    std::array<char, 64> version{};                // the terminal's name and version, as it gave them
    std::size_t version_size = 0;
    std::string_view version_text() const { return {version.data(), version_size}; }
    int attribute_answers = 0;  // device attributes answers seen so far
    // The attributes named CTerm (CSI = 67;84;101;114;109;... c: its name in
    // ASCII, then its version): SyncTERM's terminal, with a dialect of its own.
    bool cterm = false;
    // The cursor's shape as the terminal reported it, DECSCUSR's number
    // (0 its default, 1 and 2 a block, 3 and 4 an underline, 5 and 6 a bar,
    // odd ones blinking); -1 while it has not said.
    int cursor_shape = -1;
    bool cursor_colour_reported = false;  // it answered with its cursor's colour
    int status_answers = 0;               // device status answers seen so far
};

// Feeds bytes from the terminal; the bytes that are keys are appended to
// `keys`. Bytes that may still become an answer are held back.
void scan_answers(AnswerScanner& scanner, std::string_view bytes, std::string& keys);
// Nothing more came: what was held back is keys after all.
void release_held(AnswerScanner& scanner, std::string& keys);
bool holds_bytes(const AnswerScanner& scanner);
// The input is thrown away: what was held back goes with it.
void drop_held(AnswerScanner& scanner);

// The last answer for a palette entry 0..15.
const PaletteEntryAnswer& entry_answer(const AnswerScanner& scanner, int entry);
// The entry's answer is forgotten, so that a new one can be told from it.
void forget_entry_answer(AnswerScanner& scanner, int entry);
// The entry's answer as if the terminal had given this one.
void set_entry_answer(AnswerScanner& scanner, int entry, const PaletteEntryAnswer& answer);

// The colour an X11 colour name gives: rgb:R/G/B with 1 to 4 hex digits a
// component, or #RGB, #RRGGBB, #RRRRGGGGBBBB.
std::optional<Rgb8> parse_colour_name(std::string_view name);
// Whether a terminal's name for a colour is the colour a program set as
// #rrggbb, in any of the forms terminals report it in: each 8-bit
// component scaled to the name's digits (ce as cece, as xterm does) or
// shifted up to them (ce as ce00, as urxvt does).
bool names_colour_set(std::string_view name, Rgb8 colour);

// The queries: every one of the 16 palette entries, the cursor's colour and
// shape, the name and version, then the attributes.
std::string palette_queries();
// Whether a terminal that reports the colour a program set an entry to
// also draws with it: konsole records the change for its answers only.
bool draws_palette_changes(std::string_view version);
// The cursor shape (DECSCUSR's number) that gives a terminal back the
// cursor it reported as `reported`. kitty reports its own default as 1 and
// a blinking block a program set as 0, the other way round from the
// numbers that set them.
int cursor_shape_to_give_back(int reported, std::string_view version);
// Sets entries to colours in one OSC 4 (as the dialect names colours) and
// asks for each back, then the attributes: a terminal that answers with the
// first colour takes palette changes, and one that answers with the first
// and not the rest takes only the first entry of an OSC 4.
struct PaletteSet {
    int entry = 0;
    Rgb8 colour{};
};
std::string palette_probe(std::span<const PaletteSet> sets, OscDialect dialect);
// A colour one step away from the one given, told apart in 8 bits.
Rgb8 probe_colour_near(Rgb8 colour);
// The entries among `changed` (a bit per entry) given back: each the
// terminal reported set back to that colour, all in one OSC 4, each it did
// not reset alone (OSC 104 ; n). Never a bare OSC 104: mlterm loses the sets
// that follow one, and it would also reset entries the program never
// changed, which the shell may have set; nor OSC 104 for an entry that is
// set back, which urxvt ignores and after which mlterm takes the set for a
// change of its own. Sets as the dialect takes them (one entry a command
// for st). Appended to `out`.
void append_palette_restore(std::string& out, const std::array<PaletteEntryAnswer, 16>& entries, std::uint16_t changed,
                            OscDialect dialect = {});
std::string palette_restore(const std::array<PaletteEntryAnswer, 16>& entries, std::uint16_t changed,
                            OscDialect dialect = {});
