#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program_sequence.h"
#include "bench/recorded_run.h"
#include "console/text_console.h"

namespace {

struct ProgramEnded {
    int exit_code = 0;
};

std::vector<RecordedFrame>* recording = nullptr;

[[noreturn]] void give_up(const std::string& why)
{
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::exit(1);
}

}  // namespace

void device_start(int, char**) {}

void device_present()
{
    if (recording != nullptr)
        recording->push_back({console_cells, text_palette_now(), console_cursor()});
}

bool device_key_available()
{
    return false;
}

void device_fetch_key()
{
    give_up("the recorded run waited for a key that was not typed ahead");
}

void device_delay(int) {}
void device_bell() {}
void device_discard_input() {}

void device_finish(int exit_code, std::string_view)
{
    throw ProgramEnded{exit_code};
}

std::vector<RecordedFrame> record_whole_run(const std::vector<std::uint8_t>& keys)
{
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "vaqapp-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        give_up("no temporary folder for the recorded run");
    const fs::path previous = fs::current_path();
    fs::current_path(folder);

    std::vector<RecordedFrame> frames;
    frames.reserve(2048);
    recording = &frames;
    console_start(0, nullptr);
    for (std::uint8_t key : keys)
        console_push_key(key);
    try {
        run_program();
    } catch (const ProgramEnded& ended) {
        if (ended.exit_code != 0)
            give_up("the recorded run ended with exit code " + std::to_string(ended.exit_code));
    }
    recording = nullptr;
    fs::current_path(previous);
    fs::remove_all(folder);
    return frames;
}
