// Any stream of key codes through the line editor: every line it returns
// holds at most 126 characters and no control code, and the cursor stays
// on the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console_device.h"
#include "console/text_console.h"
#include "tests/support/test_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    start_test_console();
    type_keys(std::vector<std::uint8_t>(data, data + size));
    try {
        for (;;) {
            const std::string line = console_read_line();
            if (line.size() > 126)
                std::abort();
            for (char character : line) {
                const auto code = static_cast<std::uint8_t>(character);
                if (code < 32 || code == 127)
                    std::abort();
            }
            const CursorState cursor = console_cursor();
            if (cursor.column != 1 || cursor.row < 1 || cursor.row > 25)
                std::abort();
        }
    } catch (const ProgramEnded& ended) {
        if (ended.exit_code != -1)  // -1: the keys ran out
            std::abort();
    }
    return 0;
}
