#include "terminal/input/terminal_answers.h"

#include "console/numbers.h"
#include "terminal/output/palette_command.h"

namespace {

constexpr char escape = '\x1b';
constexpr char bell = '\a';

enum class Match {
    partial,
    palette_entry,
    palette_entry_bare_escape,
    cursor_colour,
    status_report,
    version,
    attributes,
    device_status,
    none
};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_text_character(char c)
{
    return c >= 0x20 && c <= 0x7e;
}

// CSI 0 n: the device status, "no malfunction".
Match match_status(std::string_view s)
{
    if (s.size() == 3)
        return Match::partial;
    return s[3] == 'n' && s.size() == 4 ? Match::device_status : Match::none;
}

// CSI ? digits and semicolons c, or CTerm's CSI = digits and semicolons c
Match match_attributes(std::string_view s)
{
    if (s.size() == 2)
        return Match::partial;
    if (s[2] == '0')
        return match_status(s);
    if (s[2] != '?' && s[2] != '=')
        return Match::none;
    for (std::size_t i = 3; i < s.size(); ++i) {
        if (is_digit(s[i]) || s[i] == ';')
            continue;
        return s[i] == 'c' && i + 1 == s.size() ? Match::attributes : Match::none;
    }
    return Match::partial;
}

// OSC 4 ; index ; colour, then BEL or ESC backslash. tmux leaves the index
// out (OSC 4 ; rgb:...): an answer too, if not one that says which entry.
// urxvt ends its answer to a question ended by ST with a bare ESC: an ESC
// then anything but a backslash ends the answer too, and that byte begins
// what follows.
Match match_palette_entry(std::string_view s)
{
    constexpr std::string_view start = "\x1b]4;";
    if (s.size() <= start.size())
        return start.substr(0, s.size()) == s ? Match::partial : Match::none;
    if (s.substr(0, start.size()) != start)
        return Match::none;
    std::size_t i = start.size();
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i]) && digits < 3) {
        ++i;
        ++digits;
    }
    if (i == s.size())
        return Match::partial;
    if (digits > 0 && s[i] != ';')
        return Match::none;
    if (digits == 0 && s.substr(i, 4) != std::string_view("rgb:").substr(0, std::min<std::size_t>(4, s.size() - i)))
        return Match::none;
    const std::size_t colour_start = digits > 0 ? ++i : i;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == bell)
            return i > colour_start && i + 1 == s.size() ? Match::palette_entry : Match::none;
        if (c == escape) {
            if (i + 1 == s.size())
                return Match::partial;
            if (i == colour_start || i + 2 != s.size())
                return Match::none;
            return s[i + 1] == '\\' ? Match::palette_entry : Match::palette_entry_bare_escape;
        }
        if (!is_text_character(c))
            return Match::none;
    }
    return Match::partial;
}

// `start`, then text and ST (or BEL where `bell_ends`): `whole` once it has
// ended, where it has text or `empty_allowed`.
Match match_string(std::string_view s, std::string_view start, Match whole, bool bell_ends, bool empty_allowed)
{
    if (s.size() <= start.size())
        return start.substr(0, s.size()) == s ? Match::partial : Match::none;
    if (s.substr(0, start.size()) != start)
        return Match::none;
    for (std::size_t i = start.size(); i < s.size(); ++i) {
        const bool text = i > start.size() || empty_allowed;
        if (bell_ends && s[i] == bell)
            return text && i + 1 == s.size() ? whole : Match::none;
        if (s[i] == escape) {
            if (i + 1 == s.size())
                return Match::partial;
            return text && s[i + 1] == '\\' && i + 2 == s.size() ? whole : Match::none;
        }
        if (!is_text_character(s[i]))
            return Match::none;
    }
    return Match::partial;
}

// The more telling of two matches of the same bytes: an answer, else the
// start of one, else none.
Match either(Match a, Match b)
{
    if (a != Match::partial && a != Match::none)
        return a;
    if (b != Match::partial && b != Match::none)
        return b;
    return a == Match::partial || b == Match::partial ? Match::partial : Match::none;
}

// DCS > | text, then ESC backslash
Match match_version(std::string_view s)
{
    return match_string(s, "\x1bP>|", Match::version, false, true);
}

// DCS Ps $ r text, then ESC backslash: Ps 1 where the request was valid
// (xterm's and most others' way), 0 where not, the text then empty (DEC's
// own terminals had the two the other way round).
Match match_status_report(std::string_view s)
{
    return either(match_string(s, "\x1bP1$r", Match::status_report, false, true),
                  match_string(s, "\x1bP0$r", Match::status_report, false, true));
}

// OSC 12 ; colour, then BEL or ESC backslash
Match match_cursor_colour(std::string_view s)
{
    return match_string(s, "\x1b]12;", Match::cursor_colour, true, false);
}

Match match_answer(std::string_view s)
{
    if (s.size() == 1)
        return Match::partial;
    if (s[1] == '[')
        return match_attributes(s);
    if (s[1] == ']')
        return either(match_palette_entry(s), match_cursor_colour(s));
    if (s[1] == 'P')
        return either(match_version(s), match_status_report(s));
    return Match::none;
}

void record_palette_entry(AnswerScanner& scanner, std::string_view answer)
{
    std::string_view rest = answer.substr(4);  // after ESC ] 4 ;
    if (!is_digit(rest.front()))
        return;  // which entry it is does not say
    const std::size_t digits_end = rest.find(';');
    const std::optional<std::uint64_t> index = parse_number(rest.substr(0, digits_end));
    rest.remove_prefix(digits_end + 1);
    const std::size_t end = rest.find_first_of("\a\x1b");
    const std::string_view name = rest.substr(0, end);
    const std::optional<Rgb8> colour = parse_colour_name(name);
    if (!index || *index >= 16 || !colour || name.size() > PaletteEntryAnswer{}.text.size())
        return;  // an answer, but not one the device asked for
    PaletteEntryAnswer& entry = scanner.entries[static_cast<std::size_t>(*index)];
    entry.given = true;
    entry.text_size = name.copy(entry.text.data(), entry.text.size());
    entry.colour = *colour;
}

// The cursor's shape out of a status report "Ps SP q"; any other report
// (of another setting, or of a request not valid) says nothing of it.
void record_status_report(AnswerScanner& scanner, std::string_view answer)
{
    const std::string_view text = answer.substr(5, answer.size() - 7);  // between DCS Ps $ r and ST
    constexpr std::string_view shape_end = " q";
    if (text.size() < shape_end.size() || text.substr(text.size() - shape_end.size()) != shape_end)
        return;
    const std::string_view number = text.substr(0, text.size() - shape_end.size());
    if (number.empty()) {
        scanner.cursor_shape = 0;  // left out: the default
        return;
    }
    const std::optional<std::uint64_t> shape = parse_number(number);
    if (shape && *shape <= 6)
        scanner.cursor_shape = static_cast<int>(*shape);
}

// CSI = 67;84;101;114;109 then ';' and the version, or the end.
bool names_cterm(std::string_view attributes)
{
    constexpr std::string_view name = "\x1b[=67;84;101;114;109";
    if (attributes.substr(0, name.size()) != name)
        return false;
    const char after = attributes[name.size()];
    return after == ';' || after == 'c';
}

void scan_byte(AnswerScanner& scanner, char byte, std::string& keys)
{
    if (scanner.held_size == 0 && byte != escape) {
        keys += byte;
        return;
    }
    scanner.held[scanner.held_size++] = byte;
    const std::string_view held(scanner.held.data(), scanner.held_size);
    Match match = match_answer(held);
    if (match == Match::partial && scanner.held_size == scanner.held.size())
        match = Match::none;  // longer than any answer
    switch (match) {
    case Match::partial:
        return;
    case Match::palette_entry:
        record_palette_entry(scanner, held);
        break;
    case Match::palette_entry_bare_escape:
        record_palette_entry(scanner, held.substr(0, held.size() - 1));
        scanner.held_size = 0;
        scan_byte(scanner, byte, keys);
        return;
    case Match::cursor_colour:
        scanner.cursor_colour_reported = true;
        break;
    case Match::status_report:
        record_status_report(scanner, held);
        break;
    case Match::version: {
        const std::string_view text = held.substr(4, held.size() - 6);  // between DCS > | and ST
        scanner.version_size = text.copy(scanner.version.data(), scanner.version.size());
        break;
    }
    case Match::attributes:
        ++scanner.attribute_answers;
        scanner.cterm = scanner.cterm || names_cterm(held);
        break;
    case Match::device_status:
        ++scanner.status_answers;
        break;
    case Match::none:
        // Keys after all, but the last byte may begin an answer of its own.
        keys.append(held.substr(0, held.size() - 1));
        scanner.held_size = 0;
        scan_byte(scanner, byte, keys);
        return;
    }
    scanner.held_size = 0;
}

// 1 to 4 hex digits as an 8-bit component: the value's share of the
// largest value with that many digits.
std::optional<std::uint8_t> scaled_component(std::string_view digits)
{
    const std::optional<std::uint64_t> value = digits.size() <= 4 ? parse_number(digits, 16) : std::nullopt;
    if (!value)
        return std::nullopt;
    const std::uint64_t largest = (1u << (4 * digits.size())) - 1;
    return static_cast<std::uint8_t>((*value * 255 + largest / 2) / largest);
}

// The three components' hex digits of rgb:R/G/B (1 to 4 digits each) or
// #RGB, #RRGGBB, #RRRRGGGGBBBB.
using ColourParts = std::array<std::string_view, 3>;

std::optional<ColourParts> colour_parts(std::string_view name)
{
    ColourParts parts{};
    if (name.substr(0, 4) == "rgb:") {
        std::string_view rest = name.substr(4);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t slash = rest.find('/');
            if ((i < 2) == (slash == std::string_view::npos))
                return std::nullopt;
            parts[i] = rest.substr(0, slash);
            rest = i < 2 ? rest.substr(slash + 1) : std::string_view{};
        }
    } else if (name.substr(0, 1) == "#" && (name.size() == 4 || name.size() == 7 || name.size() == 13)) {
        const std::size_t width = (name.size() - 1) / 3;
        for (std::size_t i = 0; i < 3; ++i)
            parts[i] = name.substr(1 + i * width, width);
    } else {
        return std::nullopt;
    }
    for (const std::string_view digits : parts)
        if (digits.empty() || digits.size() > 4)
            return std::nullopt;
    return parts;
}

// 1 or 2 hex digits as the high bits of an 8-bit component.
std::optional<std::uint8_t> shifted_component(std::string_view digits)
{
    const std::optional<std::uint64_t> value = parse_number(digits, 16);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint8_t>(digits.size() == 1 ? *value << 4 : *value);
}

}  // namespace

void scan_answers(AnswerScanner& scanner, std::string_view bytes, std::string& keys)
{
    for (char byte : bytes)
        scan_byte(scanner, byte, keys);
}

void release_held(AnswerScanner& scanner, std::string& keys)
{
    keys.append(scanner.held.data(), scanner.held_size);
    scanner.held_size = 0;
}

bool holds_bytes(const AnswerScanner& scanner)
{
    return scanner.held_size > 0;
}

void drop_held(AnswerScanner& scanner)
{
    scanner.held_size = 0;
}

const PaletteEntryAnswer& entry_answer(const AnswerScanner& scanner, int entry)
{
    return scanner.entries[static_cast<std::size_t>(entry)];
}

void forget_entry_answer(AnswerScanner& scanner, int entry)
{
    scanner.entries[static_cast<std::size_t>(entry)].given = false;
}

void set_entry_answer(AnswerScanner& scanner, int entry, const PaletteEntryAnswer& answer)
{
    scanner.entries[static_cast<std::size_t>(entry)] = answer;
}

std::optional<Rgb8> parse_colour_name(std::string_view name)
{
    const std::optional<ColourParts> parts = colour_parts(name);
    if (!parts)
        return std::nullopt;
    std::array<std::uint8_t, 3> components{};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string_view digits = (*parts)[i];
        // #RGB and #RRGGBB give the high bits of each component; the rest scale.
        const std::optional<std::uint8_t> component = name.front() == '#' && digits.size() < 4
                                                          ? shifted_component(digits)
                                                          : scaled_component(digits);
        if (!component)
            return std::nullopt;
        components[i] = *component;
    }
    return Rgb8{components[0], components[1], components[2]};
}

bool names_colour_set(std::string_view name, Rgb8 colour)
{
    const std::optional<ColourParts> parts = colour_parts(name);
    if (!parts)
        return false;
    const std::uint8_t components[3] = {colour.red, colour.green, colour.blue};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string_view digits = (*parts)[i];
        const std::optional<std::uint64_t> value = parse_number(digits, 16);
        const int bits = 4 * static_cast<int>(digits.size());
        const std::uint64_t set = components[i];
        const std::uint64_t largest = (std::uint64_t{1} << bits) - 1;
        const std::uint64_t scaled = (set * largest + 127) / 255;
        const std::uint64_t shifted = bits >= 8 ? set << (bits - 8) : set >> (8 - bits);
        if (!value || (*value != scaled && *value != shifted))
            return false;
    }
    return true;
}

std::string palette_queries()
{
    std::string queries;
    for (int entry = 0; entry < 16; ++entry) {
        PaletteCommand query{};
        add_palette_pair(query, queries, entry, "?");
        end_palette_command(query, queries);
    }
    queries += "\x1b]12;?";  // the cursor's colour
    queries += osc_end;
    queries += "\x1bP$q q\x1b\\";  // the cursor's shape (DECRQSS for DECSCUSR)
    queries += "\x1b[>q\x1b[c";
    return queries;
}

bool draws_palette_changes(std::string_view version)
{
    return version.substr(0, 7) != "Konsole";
}

int cursor_shape_to_give_back(int reported, std::string_view version)
{
    if (version.substr(0, 6) == "kitty(" && (reported == 0 || reported == 1))
        return 1 - reported;
    return reported;
}

std::string palette_probe(std::span<const PaletteSet> sets, OscDialect dialect)
{
    std::string probe;
    dialect.one_entry_a_command = false;  // what is to be found out
    PaletteCommand set{dialect};
    for (const PaletteSet& entry : sets)
        add_palette_pair(set, probe, entry.entry, entry.colour);
    end_palette_command(set, probe);
    for (const PaletteSet& entry : sets) {
        PaletteCommand query{};
        add_palette_pair(query, probe, entry.entry, "?");
        end_palette_command(query, probe);
    }
    probe += "\x1b[c";
    return probe;
}

Rgb8 probe_colour_near(Rgb8 colour)
{
    colour.red = static_cast<std::uint8_t>(colour.red == 255 ? 254 : colour.red + 1);
    return colour;
}

void append_palette_restore(std::string& out, const std::array<PaletteEntryAnswer, 16>& entries, std::uint16_t changed,
                            OscDialect dialect)
{
    PaletteCommand command{dialect};
    for (std::size_t entry = 0; entry < entries.size(); ++entry)
        if (((changed >> entry) & 1) != 0 && entries[entry].given)
            add_palette_pair(command, out, static_cast<int>(entry), entries[entry].colour_text());
    end_palette_command(command, out);
    for (std::size_t entry = 0; entry < entries.size(); ++entry)
        if (((changed >> entry) & 1) != 0 && !entries[entry].given)
            add_palette_reset(out, static_cast<int>(entry));
}

std::string palette_restore(const std::array<PaletteEntryAnswer, 16>& entries, std::uint16_t changed,
                            OscDialect dialect)
{
    std::string restore;
    append_palette_restore(restore, entries, changed, dialect);
    return restore;
}
