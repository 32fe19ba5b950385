// A whole job of the program, as the terminal device is handed it: every
// frame presented, every delay, every read of a key and every bell, in
// order. The job is the real program on a device that types each key where
// the program looks for one and takes no time; the session's tests then play it back on a clock
// of their own, the keys typed at the far end of a link where it read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console_frame.h"

struct JobStep {
    enum class Kind { present, delay, key_read, bell } kind = Kind::present;
    ConsoleFrame frame{};  // present, bell: what the console showed
    int delay_ms = 0;      // delay
    std::uint8_t key = 0;  // key_read: the code read
};

struct RecordedJob {
    std::vector<JobStep> steps;
    int exit_code = 0;
    std::string message_line;
    ConsoleFrame last_frame{};  // as the program ended
};

// The program from the title to its end with these keys typed, each where
// the program looks for a key (PC codes: 0 then a scan code for a key
// without a character), in a temporary folder of its own.
RecordedJob record_job(const std::vector<std::uint8_t>& keys);

// The keys of a whole application: the title's Enter, new school, ten
// answers, and the key that ends the completion screen.
std::vector<std::uint8_t> whole_application_keys();
