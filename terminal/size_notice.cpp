/*
 * Builds the notice shown on a terminal that is too small, as lines that fit its columns and rows.
 * The text is wrapped at spaces, lines beyond the height are dropped, and what is still too wide
 * is cut. Widths count UTF-8 characters rather than bytes, one column each.
 */
#include "terminal/size_notice.h"

namespace {

bool utf8_lead(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

int shown_width(const std::string& text)
{
    int width = 0;
    for (char byte : text)
        width += utf8_lead(byte);
    return width;
}

// Word by word into lines that fit.
std::vector<std::string> wrapped(const std::string& text, int width)
{
    std::vector<std::string> lines(1);
    int line_width = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(start, end - start);
        const int word_width = shown_width(word);
        // The 1 is the space between words: at width 10, "vaqapp" and "needs" would take 6 + 1 + 5
        // = 12, so "needs" starts a new line. A word too wide for any line is put on one of its
        // own, without an empty line before it.
        if (line_width > 0 && line_width + 1 + word_width > width) {
            lines.emplace_back();
            line_width = 0;
        }
        if (line_width > 0) {
            lines.back() += ' ';
            ++line_width;
        }
        lines.back() += word;
        line_width += word_width;
        start = end + 1;
    }
    return lines;
}

// A word wider than the terminal is cut.
std::string cut_to(const std::string& line, int width)
{
    std::string fitted;
    int shown = 0;
    for (char byte : line) {
        // Stops only where a new character starts, so the last one that fits keeps all its bytes.
        if (utf8_lead(byte) && shown == width)
            break;
        shown += utf8_lead(byte);
        fitted += byte;
    }
    return fitted;
}

}  // namespace

std::string size_notice_text(int columns, int rows)
{
    return "vaqapp needs a terminal of 80\u00D725; this one is " + std::to_string(columns) + "\u00D7" +
           std::to_string(rows) + ".";
}

std::vector<std::string> size_notice_lines(int columns, int rows)
{
    // A size of zero or less counts as 1, so there is at least one line with room for a character.
    const int width = columns > 0 ? columns : 1;
    const std::size_t height = static_cast<std::size_t>(rows > 0 ? rows : 1);
    std::vector<std::string> lines = wrapped(size_notice_text(columns, rows), width);
    if (lines.size() > height)
        lines.resize(height);
    for (std::string& line : lines)
        line = cut_to(line, width);
    return lines;
}
