/*
 * Plays a terminal's side of the conversation: a sequence goes to each responder in turn and their
 * answers are joined into the bytes to send back. Some responders also keep state or pass changes
 * on to a callback, so the order in which sequences come in matters. SequenceReader supplies such
 * sequences from raw output, holding an unfinished one between calls. The emulator's own answers
 * take a separate path, on which the first responder with a replacement wins.
 */
#include "tests/support/terminal_responders.h"

#include <algorithm>
#include <cstdlib>

#include "tests/support/palette_requests.h"

namespace {

bool is_csi(const ControlSequence& sequence, std::string_view leader, char command)
{
    return sequence.kind == ControlSequence::Kind::csi && sequence.leader == leader && sequence.intermediates.empty() &&
           sequence.command == command;
}

// No arguments, or only a 0: the plain form of a query.
bool plain_arguments(const ControlSequence& sequence)
{
    // An argument left out is -1, so it passes just as 0 does.
    return sequence.arguments.empty() || (sequence.arguments.size() == 1 && sequence.arguments[0] <= 0);
}

}  // namespace

std::string answers_to(Responders& responders, const ControlSequence& sequence)
{
    std::string answers;
    for (const std::unique_ptr<TerminalResponder>& responder : responders)
        answers += responder->answer(sequence);
    return answers;
}

std::string own_answer_through(Responders& responders, std::string_view emulators)
{
    for (const std::unique_ptr<TerminalResponder>& responder : responders) {
        // An empty string is still a replacement: it withholds the emulator's answer and ends the
        // search. Only nullopt passes the question to the next responder.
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
    for (std::size_t entry = 0; entry < own_.size(); ++entry)
        reported_[entry] = reported_colour_name(own_[entry]);
}

void PaletteResponder::reset(int entry)
{
    // This needs no check of reports_changes: where changes are not reported, the entry still
    // holds its own colour's name.
    reported_[static_cast<std::size_t>(entry)] = reported_colour_name(own_[static_cast<std::size_t>(entry)]);
    if (ways_.draws_changes && draw_)
        draw_(entry, own_[static_cast<std::size_t>(entry)]);
}

void PaletteResponder::set(int entry, std::string_view name, const Rgb& colour)
{
    if (ways_.reports_changes) {
        // With shifting, "#ce0010" is reported as "rgb:ce00/0000/1000". Other spellings of a
        // colour are reported through reported_colour_name.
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
    if (sequence.kind != ControlSequence::Kind::osc)
        return "";
    // The leading 4 counts as a parameter: "4;1;?;2;?" has five. Under a limit of 16, seven pairs
    // (15) are answered and eight (17) are ignored whole, with no partial answer.
    const long parameters = std::count(sequence.text.begin(), sequence.text.end(), ';') + 1;
    if (ways_.most_osc_parameters > 0 && parameters > ways_.most_osc_parameters)
        return "";
    if (sequence.text == "104" || sequence.text.rfind("104;", 0) == 0) {
        if (!ways_.takes_resets)
            return "";
        if (sequence.text == "104" && ways_.loses_sets_after_bare_reset) {
            losing_next_set_ = true;
            return "";
        }
        // An empty list stands for all 16 entries.
        std::string_view entries = sequence.text == "104" ? "" : std::string_view(sequence.text).substr(4);
        for (int entry = 0; entry < 16; ++entry) {
            const std::string name = std::to_string(entry);
            bool named = entries.empty();
            for (std::string_view rest = entries; !rest.empty() && !named;) {
                const std::size_t end = std::min(rest.find(';'), rest.size());
                // Whole items are compared as text, so "104;12" resets entry 12 but neither 1 nor
                // 2.
                named = rest.substr(0, end) == name;
                rest.remove_prefix(std::min(end + 1, rest.size()));
            }
            if (named)
                reset(entry);
        }
        return "";
    }
    // Copied before the loop because the first lost set clears the member, while the later sets in
    // the same sequence must be lost as well. An OSC 4 that only asks leaves the member as it is,
    // so the loss waits for the next one that sets a colour.
    const bool losing = losing_next_set_;
    std::string answers;
    for_each_palette_request(sequence.text, [&](int entry, std::string_view name) {
        if (name == "?") {
            // Each answer ends as the request did, and several entries asked for in one OSC 4 get
            // one answer each, in the order asked.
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
// clang-format on

CursorColourResponder::CursorColourResponder(const Rgb& own, bool reports, bool resets, Change change)
    : own_(own), reports_(reports), resets_(resets), change_(std::move(change))
{
}

std::string CursorColourResponder::answer(const ControlSequence& sequence)
{
    if (sequence.kind != ControlSequence::Kind::osc)
        return "";
    // This comes before the test for "12;" below, so that "?" is never read as a colour. The
    // answer is own_ even after a set, since a set goes to change_ alone.
    if (sequence.text == "12;?")
        return reports_ ? "\x1b]12;" + reported_colour_name(own_) + sequence.terminator : "";
    if (sequence.text == "112" && resets_ && change_)
        change_(std::nullopt);
    if (sequence.text.rfind("12;", 0) == 0 && change_)
        if (const std::optional<Rgb> colour = read_colour_name(std::string_view(sequence.text).substr(3)))
            change_(*colour);
    return "";
}

std::optional<std::string> NoStatusReports::instead_of(std::string_view emulators_answer)
{
    // A status report starts with ESC, P and one digit, which puts "$r" at index 3, as in
    // "\x1bP1$r0m". Other DCS answers, such as a version, go through.
    const bool status_report = emulators_answer.rfind("\x1bP", 0) == 0 && emulators_answer.find("$r") == 3;
    return status_report ? std::optional<std::string>(std::string()) : std::nullopt;
}

std::string SizeRequestResponder::answer(const ControlSequence& sequence)
{
    // The request gives rows first and the callback takes columns first: CSI 8;25;80 t calls
    // resize_(80, 25). A size that is 0 or left out (-1) is ignored.
    if (is_csi(sequence, "", 't') && sequence.arguments.size() == 3 && sequence.arguments[0] == 8 &&
        sequence.arguments[1] > 0 && sequence.arguments[2] > 0 && resize_)
        resize_(static_cast<int>(sequence.arguments[2]), static_cast<int>(sequence.arguments[1]));
    return "";
}

// All progress is kept in members, so a sequence may be split over calls at any byte. The sequence
// given to `each` is the reader's own and is cleared when the next one begins; a callback must
// copy what it wants to keep.
void SequenceReader::feed(std::string_view bytes, const std::function<void(const ControlSequence&)>& each)
{
    for (const char byte : bytes) {
        switch (state_) {
        case State::ground:
            if (byte == '\x1b')
                state_ = State::escape;
            break;
        case State::escape:
            // Clearing here, not at the end, also drops what a cancelled or broken sequence left
            // behind.
            sequence_ = ControlSequence{};
            csi_parameters_.clear();
            state_ = State::ground;
            if (byte == '[') {
                state_ = State::csi;
            } else if (byte == ']' || byte == 'P') {
                sequence_.kind = byte == ']' ? ControlSequence::Kind::osc : ControlSequence::Kind::dcs;
                state_ = State::string;
            } else if (byte == '\x1b') {
                // After ESC ESC the second one may still introduce a sequence.
                state_ = State::escape;
            }
            break;
        case State::csi:
            // The tests depend on their order. A parameter byte after an intermediate fails the
            // third test and reaches the last, which drops the sequence: in "\x1b[1$2" the 2
            // breaks it.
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
            // BEL ends only an OSC; in a DCS it is kept as text.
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
                // The byte after ESC is fed again in the escape state, so in "\x1b]0;ab\x1b[0m"
                // the '[' opens a CSI. The string cut off is never handed to `each`.
                feed(std::string_view(&byte, 1), each);
            }
            break;
        }
    }
}

void SequenceReader::finish_csi(char command, const std::function<void(const ControlSequence&)>& each)
{
    std::string_view parameters = csi_parameters_;
    // Takes the bytes '<', '=', '>' and '?' off the front, so "?25" gives leader "?" and argument
    // 25.
    while (!parameters.empty() && parameters.front() >= 0x3c && parameters.front() <= 0x3f) {
        sequence_.leader += parameters.front();
        parameters.remove_prefix(1);
    }
    // A separator always has a number after it, even an absent one: "5;" gives 5 and -1, ";5"
    // gives -1 and 5, and no parameters at all give an empty list. A colon separates just as a
    // semicolon does.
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
