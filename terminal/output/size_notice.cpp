#include "terminal/output/size_notice.h"

#include "console/utf8.h"

namespace {

// The notice is UTF-8 of the program's own, each character one cell.
int shown_width(const std::string& text)
{
    int width = 0;
    for (std::size_t at = 0; utf8_next(text, at);)
        ++width;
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
    std::size_t end = 0;
    for (int shown = 0; shown < width && utf8_next(line, end);)
        ++shown;
    return line.substr(0, end);
}

}  // namespace

std::string size_notice_text(int columns, int rows)
{
    std::string text = "vaqapp needs a terminal of 80\u00D725; this one is " + std::to_string(columns) + "\u00D7" +
                       std::to_string(rows) + ".";
    // A row short is most often a status line: SyncTERM's takes the 25th
    // row of its 80x25 screen unless it is turned off.
    if (rows == 24)
        text += " To give it a 25th row, make its window one row taller; in SyncTERM, turn its status line off.";
    return text;
}

std::vector<std::string> size_notice_lines(int columns, int rows)
{
    const int width = columns > 0 ? columns : 1;
    const std::size_t height = static_cast<std::size_t>(rows > 0 ? rows : 1);
    std::vector<std::string> lines = wrapped(size_notice_text(columns, rows), width);
    if (lines.size() > height)
        lines.resize(height);
    for (std::string& line : lines)
        line = cut_to(line, width);
    return lines;
}
