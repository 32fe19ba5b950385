#include "terminal/command_line.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// The name the messages give, whatever path the program was started by, as
// the manual page and the help name it.
constexpr std::string_view program_name = "vaqapp";

enum class Option { help, version };

struct LongOption {
    std::string_view name;
    Option option;
};

constexpr std::array<LongOption, 2> long_options = {{{"help", Option::help}, {"version", Option::version}}};

// The forms of UTF-8 a terminal shows as a character: the lead bytes of
// each length, the bits the lead carries, and the least code it may give
// (fewer would be an overlong form; from two bytes, U+0080 to U+009F are C1
// controls, which a terminal may obey).
struct Utf8Form {
    std::uint8_t first_lead;
    std::uint8_t last_lead;
    std::size_t length;
    std::uint8_t lead_bits;
    char32_t least;
};

constexpr std::array<Utf8Form, 3> shown_utf8_forms = {{
    {0xC2, 0xDF, 2, 0x1F, 0xA0},
    {0xE0, 0xEF, 3, 0x0F, 0x800},
    {0xF0, 0xF4, 4, 0x07, 0x10000},
}};

// The length of the well-formed UTF-8 character at the start of `text`
// that a terminal shows as one, or 0.
std::size_t shown_character_length(std::string_view text)
{
    const auto lead = static_cast<std::uint8_t>(text[0]);
    for (const Utf8Form& form : shown_utf8_forms) {
        if (lead < form.first_lead || lead > form.last_lead)
            continue;
        if (text.size() < form.length)
            return 0;
        char32_t code = lead & form.lead_bits;
        for (std::size_t i = 1; i < form.length; ++i) {
            const auto next = static_cast<std::uint8_t>(text[i]);
            if ((next & 0xC0) != 0x80)
                return 0;
            code = (code << 6) | (next & 0x3F);
        }
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        return code >= form.least && code <= 0x10FFFF && !surrogate ? form.length : 0;
    }
    return 0;
}

// An argument as a message quotes it: its printable characters as they
// are, every other byte as a backslash and three octal digits, so that no
// argument can reach a terminal as a control code.
std::string quoted(std::string_view argument)
{
    std::string text = "'";
    while (!argument.empty()) {
        const auto byte = static_cast<std::uint8_t>(argument[0]);
        std::size_t length = byte >= 0x20 && byte < 0x7F ? 1 : shown_character_length(argument);
        if (length > 0) {
            text += argument.substr(0, length);
        } else {
            length = 1;
            text += '\\';
            for (int shift = 6; shift >= 0; shift -= 3)
                text += static_cast<char>('0' + ((byte >> shift) & 7));
        }
        argument.remove_prefix(length);
    }
    return text + "'";
}

CommandLineAnswer mistake(const std::string& what)
{
    CommandLineAnswer answer;
    answer.run = false;
    answer.standard_error = std::string(program_name) + ": " + what + "\nTry '" + std::string(program_name) +
                            " --help' for more information.\n";
    answer.exit_code = command_line_mistake_exit_code;
    return answer;
}

CommandLineAnswer answer_option(Option option)
{
    CommandLineAnswer answer;
    answer.run = false;
    answer.standard_output = option == Option::help ? help_text() : version_text();
    return answer;
}

// "--NAME" or "--NAME=VALUE": NAME in full or shortened. No two of ours
// begin alike, so a start names one of them at most.
CommandLineAnswer answer_long_option(std::string_view argument)
{
    const std::string_view given = argument.substr(2);
    const std::size_t equals = given.find('=');
    const std::string_view name = given.substr(0, equals);
    for (const LongOption& candidate : long_options) {
        if (name.empty() || !candidate.name.starts_with(name))
            continue;
        if (equals != std::string_view::npos)
            return mistake("option '--" + std::string(candidate.name) + "' doesn't allow an argument");
        return answer_option(candidate.option);
    }
    return mistake("unrecognized option " + quoted(argument));
}

// "-h", "-V", or a cluster of letters: the first decides, as getopt takes
// them one by one and either of ours ends the program.
CommandLineAnswer answer_short_options(std::string_view argument)
{
    if (argument[1] == 'h')
        return answer_option(Option::help);
    if (argument[1] == 'V')
        return answer_option(Option::version);
    return mistake("invalid option -- " + quoted(argument.substr(1, 1)));
}

}  // namespace

CommandLineAnswer answer_command_line(int argc, const char* const* argv)
{
    std::optional<std::string_view> first_operand;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            if (i + 1 < argc && !first_operand)
                first_operand = argv[i + 1];
            break;
        }
        if (argument.starts_with("--"))
            return answer_long_option(argument);
        if (argument.size() > 1 && argument[0] == '-')
            return answer_short_options(argument);
        if (!first_operand)
            first_operand = argument;
    }
    if (first_operand)
        return mistake("extra operand " + quoted(*first_operand));
    return {};
}

std::string help_text()
{
    return "Usage: vaqapp [OPTION]\n"
           "Apply for membership of VaQ, an ASCII-art group, as applicants did on a DOS\n"
           "PC: a title picture, a style menu and, for new-school artists, ten questions\n"
           "whose answers are saved to vaqapp.app in the current directory.\n"
           "Run it without options, in a terminal of 80x25 or more that takes UTF-8.\n"
           "\n"
           "  -h, --help     display this help and exit\n"
           "  -V, --version  output version information and exit\n"
           "\n"
           "Its keys, the file it writes and its exit statuses: man 6 vaqapp\n";
}

std::string version_text()
{
    /* clang-format off */  // the version on the first line of the text
    return "vaqapp " VAQAPP_VERSION "\n"
           "Copyright (C) 2026 vaqapp developers.\n";
    // clang-format on
}
