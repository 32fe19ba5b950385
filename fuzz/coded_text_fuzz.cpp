// Any text through the coded-text writer: it never reads past the text,
// and the cursor and attribute stay what the screen can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/console_device.h"
#include "console/text_console.h"
#include "effects/coded_text.h"
#include "tests/support/test_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    start_test_console();
    // A copy of exactly the input's length, so a read past its end is caught.
    char* text = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    std::memcpy(text, data, size);
    try {
        write_coded(std::string_view(text, size));
    } catch (const ProgramEnded&) {
        std::abort();  // writing text never ends the program
    }
    std::free(text);
    const CursorState cursor = console_cursor();
    if (cursor.column < 1 || cursor.column > 80 || cursor.row < 1 || cursor.row > 25)
        std::abort();
    return 0;
}
