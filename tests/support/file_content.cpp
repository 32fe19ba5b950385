/*
 * Reads a whole file as raw bytes; nullopt means it did not open, while an empty file gives an
 * empty string.
 */
#include "tests/support/file_content.h"

#include <fstream>
#include <sstream>

std::optional<std::string> file_content(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}
