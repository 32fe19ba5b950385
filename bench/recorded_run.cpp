/*
 * Runs the program in a temporary folder with its keys queued beforehand, collecting frames until
 * the device throws RecordedRunEnded, which brings control back here instead of ending the
 * process.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program_sequence.h"
#include "bench/recorded_run.h"
#include "console/console_device.h"
#include "console/text_console.h"
#include "tests/support/temporary_folder.h"

namespace {

[[noreturn]] void give_up(const std::string& why)
{
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::exit(1);
}

}  // namespace

std::vector<ConsoleFrame> record_whole_run(const std::vector<std::uint8_t>& keys)
{
    namespace fs = std::filesystem;
    const TemporaryFolder folder("bench");
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());

    std::vector<ConsoleFrame> frames;
    frames.reserve(2048);
    // The recorder keeps a pointer to this local vector, so it must be set back to null before the
    // function returns.
    record_frames_into(&frames);
    console_start(0, nullptr);
    for (std::uint8_t key : keys)
        console_push_key(key);
    try {
        run_program();
    } catch (const RecordedRunEnded& ended) {
        // The frames of a failed run are not returned.
        if (ended.exit_code != 0)
            give_up("the recorded run ended with exit code " + std::to_string(ended.exit_code));
    }
    record_frames_into(nullptr);
    fs::current_path(previous);
    return frames;
}
