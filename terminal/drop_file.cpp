/*
 * Reads the drop file a board leaves for its door and takes from it the node, the caller's handle
 * and the emulation. read_drop_file loads the file under a size limit and hands the text to
 * parse_drop_file, which splits it into trimmed lines and tells the format by the first: a port
 * name means DOOR.SYS, a plain number DOOR32.SYS. A failure at any step comes back as a
 * DropFileReading with no drop file and a text saying why.
 */
#include "terminal/drop_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "console/numbers.h"

namespace {

constexpr std::size_t door32_lines = 11;
constexpr std::size_t door_sys_least_lines = 31;
constexpr std::size_t longest_handle = 64;
constexpr std::size_t largest_file = 64 * 1024;
constexpr int largest_node = 65535;

// A line without its end and the blanks around it.
std::string_view trimmed(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

// The views point into `text`, which must outlive them. An empty line in the middle keeps its
// place, so line numbers hold, while a newline at the very end adds no further line.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(trimmed(text.substr(0, end)));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Line `number` (from 1), or nothing where the file is shorter.
std::string_view line_at(const std::vector<std::string_view>& lines, std::size_t number)
{
    return number <= lines.size() ? lines[number - 1] : std::string_view{};
}

std::optional<int> number_at(const std::vector<std::string_view>& lines, std::size_t number, int largest)
{
    const std::optional<std::uint64_t> value = parse_number(line_at(lines, number));
    // Compared in 64 bits before the cast, so a huge number is refused instead of wrapping into a
    // valid int.
    if (!value || *value > static_cast<std::uint64_t>(largest))
        return std::nullopt;
    return static_cast<int>(*value);
}

std::string handle_of(std::string_view line)
{
    std::string handle;
    // The cut to 64 bytes comes before the filter, so dropped control characters count towards it.
    // Bytes from 0x80 up are kept.
    for (const char character : line.substr(0, longest_handle)) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= 0x20 && byte != 0x7F)
            handle += character;
    }
    return handle;
}

DropFileReading problem(std::string what)
{
    return {std::nullopt, std::move(what)};
}

std::string line_problem(std::size_t number, std::string_view what)
{
    return "line " + std::string(decimal(number).view()) + " (" + std::string(what) + ") is not a number";
}

// "COM0:", "COM1:"... in any case, the colon optional.
bool names_a_port(std::string_view line)
{
    // The length test guards the subscripts and leaves at least one character after "COM" for
    // back() below.
    if (line.size() < 4 || (line[0] != 'C' && line[0] != 'c') || (line[1] != 'O' && line[1] != 'o') ||
        (line[2] != 'M' && line[2] != 'm'))
        return false;
    line.remove_prefix(3);
    if (line.back() == ':')
        line.remove_suffix(1);
    return parse_number(line).has_value();
}

DropFileReading parse_door32(const std::vector<std::string_view>& lines)
{
    if (lines.size() < door32_lines)
        return problem("a DOOR32.SYS has 11 lines; this one has " + std::string(decimal(lines.size()).view()));
    const std::optional<int> emulation = number_at(lines, 10, 99);
    if (!emulation)
        return problem(line_problem(10, "the emulation"));
    const std::optional<int> node = number_at(lines, 11, largest_node);
    if (!node)
        return problem(line_problem(11, "the node"));
    DropFile drop_file;
    drop_file.node = *node;
    drop_file.handle = handle_of(line_at(lines, 7));
    // 0 is plain text and 1 to 4 are ANSI; 5 to 99 are accepted but leave the emulation at its
    // default.
    if (*emulation == 0)
        drop_file.emulation = DropFileEmulation::plain_text;
    else if (*emulation <= 4)
        drop_file.emulation = DropFileEmulation::ansi;
    return {drop_file, {}};
}

DropFileEmulation door_sys_graphics(std::string_view line)
{
    if (line == "GR" || line == "gr")
        return DropFileEmulation::ansi;
    if (line == "NG" || line == "ng" || line == "7E" || line == "7e")
        return DropFileEmulation::plain_text;
    // Unknown or empty text here is not an error, unlike a bad node: the emulation is just left
    // open.
    return DropFileEmulation::not_said;
}

DropFileReading parse_door_sys(const std::vector<std::string_view>& lines)
{
    if (lines.size() < door_sys_least_lines)
        return problem("a DOOR.SYS has 31 lines or 52; this one has " + std::string(decimal(lines.size()).view()));
    const std::optional<int> node = number_at(lines, 4, largest_node);
    if (!node)
        return problem(line_problem(4, "the node"));
    DropFile drop_file;
    drop_file.node = *node;
    // In a file of 31 to 35 lines line_at gives an empty view, and so an empty handle.
    drop_file.handle = handle_of(line_at(lines, 36));
    drop_file.emulation = door_sys_graphics(line_at(lines, 20));
    return {drop_file, {}};
}

}  // namespace

DropFileReading parse_drop_file(std::string_view text)
{
    const std::vector<std::string_view> lines = lines_of(text);
    const std::string_view first = line_at(lines, 1);
    if (names_a_port(first))
        return parse_door_sys(lines);
    if (parse_number(first))
        return parse_door32(lines);
    return problem("it is neither a DOOR32.SYS nor a DOOR.SYS");
}

DropFileReading read_drop_file(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal device from becoming the controlling one. The fstat below then turns both away,
    // looking at the opened descriptor rather than at the path again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return problem(std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return problem("it is not a file");
    }
    // One byte more than the limit, so that a full buffer proves the file too large without
    // reading the rest: 65536 bytes pass, 65537 do not.
    std::string text(largest_file + 1, '\0');
    std::size_t size = 0;
    for (;;) {
        const ssize_t count = ::read(fd, text.data() + size, text.size() - size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // Saved first, as close may change errno.
            const int error = errno;
            ::close(fd);
            return problem(std::strerror(error));
        }
        size += static_cast<std::size_t>(count);
        if (count == 0 || size == text.size())
            break;
    }
    ::close(fd);
    if (size > largest_file)
        return problem("it is larger than a drop file can be (64 KiB)");
    // Cuts off the unused zero bytes, which would otherwise be parsed as part of the last line.
    text.resize(size);
    return parse_drop_file(text);
}

bool drop_file_speaks_code_page_437(const DropFile& drop_file)
{
    // An emulation the file does not state counts as no, the same as plain text.
    return drop_file.emulation == DropFileEmulation::ansi;
}
