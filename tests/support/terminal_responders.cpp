/*
 * Plays the terminal's side of the conversation, so that a program under test gets replies without
 * a real terminal being there. Parsed sequences go to answers_to, which asks each responder in
 * turn, while a reply the emulator made itself goes through own_answer_through, where a responder
 * may replace it. PaletteResponder remembers the colours it reports, so the order in which
 * sequences reach it matters. SequenceReader and CtermFront are state machines that step through
 * bytes and keep an unfinished sequence from one call to the next; the first yields parsed
 * sequences, the second the bytes to feed an emulator.
 */
#include "tests/support/terminal_responders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/support/palette_requests.h"

namespace {

// The match is exact: a private leader or an intermediate makes it another command, so CSI ? 5 n
// is not taken for CSI 5 n.
bool is_csi(const ControlSequence& sequence, std::string_view leader, char command)
{
    return sequence.kind == ControlSequence::Kind::csi && sequence.leader == leader && sequence.intermediates.empty() &&
           sequence.command == command;
}

// rgb:rr/gg/bb, as CTerm reports a colour.
std::string eight_bit_colour_name(const Rgb& colour)
{
    char name[32] = {};
    std::snprintf(name, sizeof name, "rgb:%02x/%02x/%02x", colour.red & 0xff, colour.green & 0xff, colour.blue & 0xff);
    return name;
}

// No arguments, or only a 0: the plain form of a query.
bool plain_arguments(const ControlSequence& sequence)
{
    // A number left out is stored as -1 and means the default, so it counts as a 0 here.
    return sequence.arguments.empty() || (sequence.arguments.size() == 1 && sequence.arguments[0] <= 0);
}

}  // namespace

std::string answers_to(Responders& responders, const ControlSequence& sequence)
{
    std::string answers;
    // The loop goes on after an answer, since a responder may have to act on a sequence (draw a
    // colour, resize) without answering it.
    for (const std::unique_ptr<TerminalResponder>& responder : responders)
        answers += responder->answer(sequence);
    return answers;
}

std::string own_answer_through(Responders& responders, std::string_view emulators)
{
    for (const std::unique_ptr<TerminalResponder>& responder : responders) {
        // An empty string is a replacement too and withholds the emulator's answer; only nullopt
        // passes the question to the next responder.
        if (std::optional<std::string> instead = responder->instead_of(emulators))
            return *instead;
    }
    return std::string(emulators);
}

std::string AttributesResponder::answer(const ControlSequence& sequence)
{
    return is_csi(sequence, "", 'c') && plain_arguments(sequence) ? answer_ : "";
}

std::string StatusResponder::answer(const ControlSequence& sequence)
{
    const bool status_asked = is_csi(sequence, "", 'n') && sequence.arguments.size() == 1 && sequence.arguments[0] == 5;
    return status_asked ? "\x1b[0n" : "";
}

std::string VersionResponder::answer(const ControlSequence& sequence)
{
    return is_csi(sequence, ">", 'q') && plain_arguments(sequence) ? "\x1bP>|" + text_ + "\x1b\\" : "";
}

PaletteResponder::PaletteResponder(const std::array<Rgb, 16>& own, PaletteWays ways, Draw draw)
    : own_(own), ways_(ways), draw_(std::move(draw))
{
    // Only the reported names are filled in; draw_ is not called for the terminal's opening
    // colours.
    for (std::size_t entry = 0; entry < own_.size(); ++entry)
        reported_[entry] = own_name(entry);
}

std::string PaletteResponder::own_name(std::size_t entry) const
{
    // With eight bits, CTerm's entry 3 (168, 84, 0) becomes rgb:a8/54/00.
    return ways_.reports_eight_bits ? eight_bit_colour_name(own_[entry]) : reported_colour_name(own_[entry]);
}

void PaletteResponder::reset(int entry)
{
    reported_[static_cast<std::size_t>(entry)] = own_name(static_cast<std::size_t>(entry));
    if (ways_.draws_changes && draw_)
        draw_(entry, own_[static_cast<std::size_t>(entry)]);
}

// Keeps what is reported apart from what is drawn. Without reports_changes the entry goes on
// answering with its old name even where the new colour is drawn; without draws_changes it is the
// other way round.
void PaletteResponder::set(int entry, std::string_view name, const Rgb& colour)
{
    if (ways_.reports_changes && ways_.reports_eight_bits) {
        reported_[static_cast<std::size_t>(entry)] = eight_bit_colour_name(colour);
    } else if (ways_.reports_changes) {
        // Only the form # and six digits is shifted, and its digits are copied as the program
        // wrote them: #ce1020 is reported as rgb:ce00/1000/2000. Other forms go through
        // reported_colour_name.
        const bool shifted = ways_.reports_sets_shifted && name.size() == 7 && name[0] == '#';
        reported_[static_cast<std::size_t>(entry)] = shifted ? "rgb:" + std::string(name.substr(1, 2)) + "00/" +
                                                                   std::string(name.substr(3, 2)) + "00/" +
                                                                   std::string(name.substr(5, 2)) + "00"
                                                             : reported_colour_name(colour);
    }
    if (ways_.draws_changes && draw_)
        draw_(entry, colour);
}

std::string PaletteResponder::answer(const ControlSequence& sequence)
{
    if (sequence.kind != ControlSequence::Kind::osc || (ways_.acts_only_after_st && sequence.terminator != "\x1b\\"))
        return "";
    // The leading OSC number counts as a parameter, so an OSC 4 with seven entry and colour pairs
    // has 15, while one with eight has 17 and is ignored whole under a limit of 16.
    const long parameters = std::count(sequence.text.begin(), sequence.text.end(), ';') + 1;
    if (ways_.most_osc_parameters > 0 && parameters > ways_.most_osc_parameters)
        return "";
    if (sequence.text == "104" || sequence.text.rfind("104;", 0) == 0) {
        if (!ways_.takes_resets)
            return "";
        // Only the bare form is affected, and it leaves every colour as it is; the flag waits for
        // the next OSC 4 that sets a colour.
        if (sequence.text == "104" && ways_.loses_sets_after_bare_reset) {
            losing_next_set_ = true;
            return "";
        }
        std::string_view entries = sequence.text == "104" ? "" : std::string_view(sequence.text).substr(4);
        // Whole parameters are compared as text, so 104;12 resets entry 12 and not entry 1, and
        // numbers above 15 match nothing. With no entries given, all 16 are reset. Resets come in
        // the order of the entries, once each, even if one is named twice.
        for (int entry = 0; entry < 16; ++entry) {
            const std::string name = std::to_string(entry);
            bool named = entries.empty();
            for (std::string_view rest = entries; !rest.empty() && !named;) {
                const std::size_t end = std::min(rest.find(';'), rest.size());
                named = rest.substr(0, end) == name;
                rest.remove_prefix(std::min(end + 1, rest.size()));
            }
            if (named)
                reset(entry);
        }
        return "";
    }
    // Copied before the walk, because the flag is cleared at the first set lost, yet the other
    // sets of the same OSC must be lost too. An OSC 4 that only asks leaves the flag standing.
    const bool losing = losing_next_set_;
    std::string answers;
    bool read_on = true;  // CTerm stops at a colour it does not take
    for_each_palette_request(sequence.text, [&](int entry, std::string_view name) {
        // Once false it stays false, so after a #rrggbb that CTerm does not take, even a later
        // question in the same OSC goes unanswered.
        read_on = read_on && (!ways_.takes_rgb_only || name == "?" || name.rfind("rgb:", 0) == 0);
        if (!read_on) {
            return;
        } else if (name == "?") {
            // Each question gets an OSC 4 of its own. It reads reported_ at this moment, so a set
            // earlier in the same OSC already shows in the answer.
            answers += "\x1b]4;" + std::to_string(entry) + ";" + reported_[static_cast<std::size_t>(entry)] +
                       sequence.terminator;
        } else if (const std::optional<Rgb> colour = read_colour_name(name); colour && !losing) {
            set(entry, name, *colour);
        } else if (colour) {
            losing_next_set_ = false;  // this OSC 4's sets are the ones lost
        }
    });
    return answers;
}

/* clang-format off */  // four entries a row
const std::array<Rgb, 16> xterm_palette = {{
    {0, 0, 0},       {205, 0, 0},     {0, 205, 0},     {205, 205, 0},
    {0, 0, 238},     {205, 0, 205},   {0, 205, 205},   {229, 229, 229},
    {127, 127, 127}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
    {92, 92, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
}};

// The order is that of the SGR colours, red at 1 and blue at 4. Entry 3 has half the green of a
// dark yellow, which makes it the PC's brown. CtermResponder takes its default colours from
// entries 7 and 0.
const std::array<Rgb, 16> cterm_palette = {{
    {0, 0, 0},      {168, 0, 0},     {0, 168, 0},    {168, 84, 0},
    {0, 0, 168},    {168, 0, 168},   {0, 168, 168},  {168, 168, 168},
    {84, 84, 84},   {255, 84, 84},   {84, 255, 84},  {255, 255, 84},
    {84, 84, 255},  {255, 84, 255},  {84, 255, 255}, {255, 255, 255},
}};
// clang-format on

CursorColourResponder::CursorColourResponder(const Rgb& own, bool reports, bool resets, Change change)
    : own_(own), reports_(reports), resets_(resets), change_(std::move(change))
{
}

// A set colour is only passed to change_ and not kept, so the question is answered with own_ even
// after a program has set another.
std::string CursorColourResponder::answer(const ControlSequence& sequence)
{
    if (sequence.kind != ControlSequence::Kind::osc)
        return "";
    // Returns whether or not the terminal reports, so that the question mark is not read as a
    // colour name further down.
    if (sequence.text == "12;?")
        return reports_ ? "\x1b]12;" + reported_colour_name(own_) + sequence.terminator : "";
    if (sequence.text == "112" && resets_ && change_)
        change_(std::nullopt);
    if (sequence.text.rfind("12;", 0) == 0 && change_)
        if (const std::optional<Rgb> colour = read_colour_name(std::string_view(sequence.text).substr(3)))
            change_(*colour);
    return "";
}

std::string CtermResponder::answer(const ControlSequence& sequence)
{
    if (is_csi(sequence, "<", 'c') && plain_arguments(sequence))
        return "\x1b[<0;1;2;3;4;5;6;7;8c";
    // A CSI carries the ST default in its terminator, so this means something only together with
    // the test for an OSC.
    const bool ended_by_st = sequence.terminator == "\x1b\\";
    // The default text colour comes from the constant palette, as rgb:a8/a8/a8, and does not
    // follow a program's change to entry 7.
    if (sequence.kind == ControlSequence::Kind::osc && ended_by_st && sequence.text == "10;?")
        return "\x1b]10;" + eight_bit_colour_name(cterm_palette[7]) + "\x1b\\";
    if (sequence.kind == ControlSequence::Kind::osc && ended_by_st && sequence.text == "11;?")
        return "\x1b]11;" + eight_bit_colour_name(cterm_palette[0]) + "\x1b\\";
    return "";
}

std::optional<std::string> CtermResponder::instead_of(std::string_view emulators_answer)
{
    // The prefix test comes first because it proves the answer is not empty, which back() needs.
    const bool attributes = emulators_answer.rfind("\x1b[?", 0) == 0 && emulators_answer.back() == 'c';
    if (attributes)
        return std::string(cterm_attributes);
    // In a status report one digit stands between the DCS introducer and $r, hence position 3. The
    // ending " q" and ST picks out the cursor's shape; reports of other settings pass unchanged.
    const bool status_report = emulators_answer.rfind("\x1bP", 0) == 0 && emulators_answer.find("$r") == 3;
    if (status_report && emulators_answer.size() > 4 &&
        emulators_answer.substr(emulators_answer.size() - 4) == " q\x1b\\")
        return std::string("\x1bP1$r3 q\x1b\\");
    return std::nullopt;
}

std::optional<std::string> NoStatusReports::instead_of(std::string_view emulators_answer)
{
    const bool status_report = emulators_answer.rfind("\x1bP", 0) == 0 && emulators_answer.find("$r") == 3;
    // The empty string suppresses the report, whatever setting it is about; anything else the
    // emulator answers goes through.
    return status_report ? std::optional<std::string>(std::string()) : std::nullopt;
}

std::string SizeRequestResponder::answer(const ControlSequence& sequence)
{
    // The sequence gives rows before columns and resize_ takes columns first: CSI 8;24;80 t calls
    // resize_(80, 24). A size of 0 or one left out, stored as -1, is ignored.
    if (is_csi(sequence, "", 't') && sequence.arguments.size() == 3 && sequence.arguments[0] == 8 &&
        sequence.arguments[1] > 0 && sequence.arguments[2] > 0 && resize_)
        resize_(static_cast<int>(sequence.arguments[2]), static_cast<int>(sequence.arguments[1]));
    return "";
}

// The state outlives the call, so a sequence split between two reads is completed by the second.
// The sequence handed to `each` is the reader's own and is overwritten by a later one, so a
// callback that needs it longer must copy it.
void SequenceReader::feed(std::string_view bytes, const std::function<void(const ControlSequence&)>& each)
{
    for (const char byte : bytes) {
        switch (state_) {
        case State::ground:
            if (byte == '\x1b')
                state_ = State::escape;
            break;
        case State::escape:
            // Clearing here, at the start of each sequence, keeps remains of a cancelled one out
            // of the next. Ground is the default, so a two-byte escape such as ESC 7 is simply
            // passed over.
            sequence_ = ControlSequence{};
            csi_parameters_.clear();
            state_ = State::ground;
            if (byte == '[') {
                state_ = State::csi;
            } else if (byte == ']' || byte == 'P') {
                sequence_.kind = byte == ']' ? ControlSequence::Kind::osc : ControlSequence::Kind::dcs;
                state_ = State::string;
            } else if (byte == '\x1b') {
                state_ = State::escape;
            }
            break;
        case State::csi:
            // Final bytes end the sequence, and intermediates must follow the parameters: a
            // parameter byte after an intermediate breaks the sequence, which is then dropped
            // without a call.
            if (byte >= 0x40 && byte <= 0x7e)
                finish_csi(byte, each);
            else if (byte >= 0x20 && byte <= 0x2f)
                sequence_.intermediates += byte;
            else if (byte >= 0x30 && byte <= 0x3f && sequence_.intermediates.empty())
                csi_parameters_ += byte;
            else if (byte == '\x1b')
                state_ = State::escape;
            else if (byte == '\x18' || byte == '\x1a' || (byte >= 0x30 && byte != 0x7f))
                state_ = State::ground;  // cancelled, or broken
            break;                       // other controls are acted on in the middle of a sequence, which goes on
        case State::string:
            // BEL ends only an OSC; within a DCS it is part of the text.
            if (byte == '\a' && sequence_.kind == ControlSequence::Kind::osc) {
                sequence_.terminator = "\a";
                each(sequence_);
                state_ = State::ground;
            } else if (byte == '\x1b') {
                state_ = State::string_escape;
            } else if (byte == '\x18' || byte == '\x1a') {
                state_ = State::ground;
            } else {
                sequence_.text += byte;
            }
            break;
        case State::string_escape:
            if (byte == '\\') {
                sequence_.terminator = "\x1b\\";
                each(sequence_);
                state_ = State::ground;
            } else {
                state_ = State::escape;  // ESC began something else: the string is cut off
                // The byte after the ESC is read again in the escape state, so that a [ here opens
                // a CSI. The string cut off is discarded, not handed on.
                feed(std::string_view(&byte, 1), each);
            }
            break;
        }
    }
}

void SequenceReader::finish_csi(char command, const std::function<void(const ControlSequence&)>& each)
{
    std::string_view parameters = csi_parameters_;
    // The leader is split off first, so that ?7;25 gives the leader ? and the arguments 7 and 25.
    while (!parameters.empty() && parameters.front() >= 0x3c && parameters.front() <= 0x3f) {
        sequence_.leader += parameters.front();
        parameters.remove_prefix(1);
    }
    // A separator at the end still announces one more number: 8;;80 gives 8, -1, 80 and 5; gives
    // 5, -1, while an empty string gives no arguments. Colons separate just as semicolons do.
    for (bool more = !parameters.empty(); more;) {
        const std::size_t end = parameters.find_first_of(";:");
        const std::string number(parameters.substr(0, end));
        sequence_.arguments.push_back(number.empty() ? -1 : std::atol(number.c_str()));
        more = end != std::string_view::npos;
        parameters.remove_prefix(more ? end + 1 : parameters.size());
    }
    sequence_.command = command;
    each(sequence_);
    state_ = State::ground;
}

namespace {

// Code page 437 from 0x80, a row of the code page a line.
/* clang-format off */
const std::array<const char*, 128> upper_glyphs = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};
// clang-format on

}  // namespace

std::string code_page_437_glyph(unsigned char code)
{
    // The table starts at 0x80, so 0xC4 is index 68, the ─. Codes below are returned as they are,
    // control codes included.
    return code >= 0x80 ? std::string(upper_glyphs[code - 0x80]) : std::string(1, static_cast<char>(code));
}

std::vector<CtermPiece> CtermFront::take(std::string_view bytes)
{
    std::vector<CtermPiece> pieces;
    for (const char byte : bytes)
        step(byte, pieces);
    return pieces;
}

// Each byte either goes out in a piece or waits in sequence_ until its sequence ends, so the
// emulator is handed whole sequences and none that was cancelled.
void CtermFront::step(char byte, std::vector<CtermPiece>& pieces)
{
    const auto code = static_cast<unsigned char>(byte);
    switch (state_) {
    case State::ground:
        if (byte == '\x1b') {
            sequence_.assign(1, byte);
            state_ = State::escape;
        } else if (code < 0x20 || code == 0x7f) {
            pieces.push_back({std::string(1, byte), false});
        } else {
            // The glyph takes the autowrap setting as it stands at this byte, so a change later in
            // the same output does not reach back to it.
            pieces.push_back({code_page_437_glyph(code), true, autowrap_});
        }
        break;
    case State::escape:
        sequence_ += byte;
        if (byte == '[') {
            state_ = State::csi;
        } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
            // Remembered because the other strings run on through a BEL, which stays in their
            // text.
            osc_ = byte == ']';
            state_ = State::string;
        } else if (code >= 0x20 && code <= 0x2f) {
            // an intermediate: the sequence goes on
        } else {
            finish_escape(byte, pieces);
        }
        break;
    case State::csi:
        sequence_ += byte;
        if (code >= 0x40 && code <= 0x7e)
            finish_csi(pieces);
        break;
    case State::string:
        if (byte == '\a' && osc_) {
            ++strings_ended_by_bell_;
            // The emulator gets the bell alone; given the whole string, it would act on an OSC
            // that CTerm ignores.
            pieces.push_back({"\a", false});
            state_ = State::ground;
        } else if (byte == '\x18' || byte == '\x1a') {
            state_ = State::ground;  // cancelled
        } else {
            sequence_ += byte;
            // The ESC is already in sequence_, so a backslash next completes the ST and the string
            // goes out whole.
            state_ = byte == '\x1b' ? State::string_escape : State::string;
        }
        break;
    case State::string_escape:
        sequence_ += byte;
        if (byte == '\\') {
            pieces.push_back({sequence_, false});
            state_ = State::ground;
        } else {
            // ESC began something else: the string is cut off there
            sequence_.assign(1, '\x1b');
            state_ = State::escape;
            // The byte is taken again as the second of a new sequence: ESC ] 0;x ESC [ m yields
            // only the piece ESC [ m.
            step(byte, pieces);
        }
        break;
    }
}

void CtermFront::finish_escape(char byte, std::vector<CtermPiece>& pieces)
{
    if (byte == 'c')
        autowrap_ = true;  // RIS: the terminal as it started
    pieces.push_back({sequence_, false});
    state_ = State::ground;
}

void CtermFront::finish_csi(std::vector<CtermPiece>& pieces)
{
    const char command = sequence_.back();
    if (sequence_.size() > 3 && sequence_[2] == '?' && (command == 'h' || command == 'l')) {
        // Cuts off ESC [ ? in front and the final byte behind: ESC [ ? 7;25 l leaves 7;25, and the
        // 7 turns autowrap off.
        std::string_view modes = std::string_view(sequence_).substr(3, sequence_.size() - 4);
        while (!modes.empty()) {
            const std::size_t end = std::min(modes.find(';'), modes.size());
            if (std::atoi(std::string(modes.substr(0, end)).c_str()) == 7)
                autowrap_ = command == 'h';
            modes.remove_prefix(std::min(end + 1, modes.size()));
        }
    }
    // Sent on even when autowrap was followed here, since the emulator keeps modes of its own.
    pieces.push_back({sequence_, false});
    state_ = State::ground;
}
