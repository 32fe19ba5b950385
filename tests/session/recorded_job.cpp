// The device of a recorded job: keys typed ahead, delays that take no time,
// every step kept; the program's end thrown back to record_job.
#include "tests/session/recorded_job.h"

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "app/program_sequence.h"
#include "console/console_device.h"
#include "console/text_console.h"
#include "tests/support/temporary_folder.h"

namespace {

// Stands in for the console's device while run_program runs, and turns what the program does into
// a list of steps. record_job sets up the shared state, the job being recorded and the keys still
// to type, before it starts the console; the device functions then push keys and append steps
// through that state. device_finish ends the run by throwing JobEnded, from which record_job takes
// the exit code, message line and last frame.
struct JobEnded {
    int exit_code = 0;
    std::string message_line;
    ConsoleFrame frame{};
};

RecordedJob* recording = nullptr;
std::vector<std::uint8_t> keys_to_type;
std::size_t next_key = 0;

// The next key arrives where the program looks for one; a key without a
// character is its two codes.
bool type_next_key()
{
    if (next_key == keys_to_type.size())
        return false;
    const std::uint8_t code = keys_to_type[next_key++];
    console_push_key(code);
    // Both codes of such a key go in together, and the one step kept for them holds the 0.
    if (code == 0 && next_key < keys_to_type.size())
        console_push_key(keys_to_type[next_key++]);
    recording->steps.push_back({JobStep::Kind::key_read, {}, 0, code});
    return true;
}

void keep(JobStep step)
{
    recording->steps.push_back(std::move(step));
}

}  // namespace

void device_start(int, char**, const ConsoleFrame&) {}

void device_present(const ConsoleFrame& frame)
{
    // A frame equal to the one in the last step is dropped; after a delay, a key or a bell the
    // same frame is kept again.
    if (recording->steps.empty() || recording->steps.back().kind != JobStep::Kind::present ||
        !(recording->steps.back().frame == frame))
        keep({JobStep::Kind::present, frame, 0, 0});
}

bool device_key_available()
{
    // Looking for a key also pushes one, so each call that returns true has used up a key.
    return type_next_key();
}

void device_fetch_key()
{
    if (!type_next_key())
        throw std::runtime_error("the recorded job waited for a key that was not typed");
}

void device_delay(int delay_ms)
{
    keep({JobStep::Kind::delay, {}, delay_ms, 0});
}

void device_wait_until_file_takes_more(const ProgramFile&) {}

void device_bell(const ConsoleFrame& frame)
{
    keep({JobStep::Kind::bell, frame, 0, 0});
}

void device_discard_input() {}

void device_finish(const ConsoleFrame& frame, int exit_code, std::string_view message_line)
{
    throw JobEnded{exit_code, std::string(message_line), frame};
}

RecordedJob record_job(const std::vector<std::uint8_t>& keys)
{
    namespace fs = std::filesystem;
    const TemporaryFolder folder("session");
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    RecordedJob job;
    recording = &job;
    keys_to_type = keys;
    next_key = 0;
    console_start(0, nullptr);
    try {
        run_program();
    } catch (const JobEnded& ended) {
        job.exit_code = ended.exit_code;
        job.message_line = ended.message_line;
        job.last_frame = ended.frame;
    }
    recording = nullptr;
    // Leaves the temporary folder before its destructor runs at the return.
    fs::current_path(previous);
    return job;
}

std::vector<std::uint8_t> whole_application_keys()
{
    // Two Enters lead to the questions; with ten answers and the last key that makes 2 + 91 + 1 =
    // 94 codes.
    std::vector<std::uint8_t> keys = {'\r', '\r'};
    for (int answer = 1; answer <= 10; ++answer) {
        for (char c : "answer " + std::to_string(answer))
            keys.push_back(static_cast<std::uint8_t>(c));
        keys.push_back('\r');
    }
    keys.push_back('x');  // ends the completion screen, left unread
    return keys;
}
