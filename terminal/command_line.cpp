#include "terminal/command_line.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// The name the messages give, whatever path the program was started by, as
// the manual page and the help name it.
constexpr std::string_view program_name = "vaqapp";

enum class Option { help, version, drop_file, applications, code_page_437 };

struct LongOption {
    std::string_view name;
    Option option;
    bool takes_value;
};

constexpr std::array<LongOption, 5> long_options = {{
    {"help", Option::help, false},
    {"version", Option::version, false},
    {"dropfile", Option::drop_file, true},
    {"applications", Option::applications, true},
    {"cp437", Option::code_page_437, false},
}};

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

}  // namespace

std::string quoted_argument(std::string_view argument)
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

namespace {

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

// The long option a "--NAME" or "--NAME=VALUE" names: NAME in full or
// shortened. No two of ours begin alike, so a start names one of them at
// most.
const LongOption* long_option_named(std::string_view name)
{
    for (const LongOption& candidate : long_options)
        if (!name.empty() && candidate.name.starts_with(name))
            return &candidate;
    return nullptr;
}

void take_value(CommandLineAnswer& answer, Option option, std::string_view value)
{
    if (option == Option::drop_file)
        answer.drop_file = std::string(value);
    else
        answer.applications_folder = std::string(value);
}

// The arguments in order, read as getopt_long reads them: `run_` gathers
// what a run is given until an option or a mistake ends the reading.
class Reading {
public:
    Reading(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    CommandLineAnswer answer()
    {
        for (int i = 1; i < argc_; ++i) {
            const std::string_view argument = argv_[i];
            if (argument == "--") {
                if (i + 1 < argc_ && !first_operand_)
                    first_operand_ = argv_[i + 1];
                break;
            }
            std::optional<CommandLineAnswer> ended;
            if (argument.starts_with("--"))
                ended = long_option(argument, i);
            else if (argument.size() > 1 && argument[0] == '-')
                ended = short_options(argument);
            else if (!first_operand_)
                first_operand_ = argument;
            if (ended)
                return *ended;
        }
        if (first_operand_)
            return mistake("extra operand " + quoted_argument(*first_operand_));
        return run_;
    }

private:
    // "--NAME", "--NAME=VALUE", or "--NAME" with its value the next
    // argument; an answer where it ends the reading.
    std::optional<CommandLineAnswer> long_option(std::string_view argument, int& i)
    {
        const std::string_view given = argument.substr(2);
        const std::size_t equals = given.find('=');
        const LongOption* option = long_option_named(given.substr(0, equals));
        if (option == nullptr)
            return mistake("unrecognized option " + quoted_argument(argument));
        const std::string name = "'--" + std::string(option->name) + "'";
        if (!option->takes_value && equals != std::string_view::npos)
            return mistake("option " + name + " doesn't allow an argument");
        if (option->option == Option::help || option->option == Option::version)
            return answer_option(option->option);
        if (option->option == Option::code_page_437) {
            run_.code_page_437 = true;
            return std::nullopt;
        }
        if (equals != std::string_view::npos) {
            take_value(run_, option->option, given.substr(equals + 1));
            return std::nullopt;
        }
        if (i + 1 >= argc_)
            return mistake("option " + name + " requires an argument");
        take_value(run_, option->option, argv_[++i]);
        return std::nullopt;
    }

    // "-h", "-V", or a cluster of letters: the first decides, as getopt
    // takes them one by one and either of ours ends the program.
    static CommandLineAnswer short_options(std::string_view argument)
    {
        if (argument[1] == 'h')
            return answer_option(Option::help);
        if (argument[1] == 'V')
            return answer_option(Option::version);
        return mistake("invalid option -- " + quoted_argument(argument.substr(1, 1)));
    }

    int argc_;
    const char* const* argv_;
    std::optional<std::string_view> first_operand_;
    CommandLineAnswer run_;
};

}  // namespace

CommandLineAnswer answer_command_line(int argc, const char* const* argv)
{
    return Reading(argc, argv).answer();
}

std::string help_text()
{
    return "Usage: vaqapp [OPTION]...\n"
           "Apply for membership of VaQ, an ASCII-art group, as applicants did on a DOS\n"
           "PC: a title picture, a style menu and, for new-school artists, ten questions\n"
           "whose answers are saved to vaqapp.app in the current directory.\n"
           "Run it in a terminal of 80x25 or more that takes UTF-8, or as a board's door.\n"
           "\n"
           "      --dropfile=PATH      the board's drop file (DOOR32.SYS or DOOR.SYS)\n"
           "      --applications=DIR   keep each application as a new file in DIR\n"
           "      --cp437              the terminal shows code page 437, as a board's ANSI\n"
           "  -h, --help               display this help and exit\n"
           "  -V, --version            output version information and exit\n"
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
