/*
 * Replaces five control bytes one at a time; a backslash is not doubled, so a literal \e and an
 * ESC look alike in the result.
 */
#include "tests/support/printable_bytes.h"

std::string printable(std::string_view bytes)
{
    std::string text;
    for (char byte : bytes)
        text += byte == '\x1b'   ? std::string("\\e")
                : byte == '\a'   ? std::string("\\a")
                : byte == '\x18' ? std::string("\\x18")
                : byte == '\r'   ? std::string("\\r")
                : byte == '\n'   ? std::string("\\n")
                                 : std::string(1, byte);
    return text;
}
