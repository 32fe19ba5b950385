// The device of the recorded run: keys are all typed ahead, delays take no
// time, and every frame the console presents is kept.
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "bench/recorded_run.h"
#include "console/console_device.h"

namespace {

std::vector<ConsoleFrame>* recording = nullptr;

}  // namespace

void record_frames_into(std::vector<ConsoleFrame>* frames)
{
    recording = frames;
}

void device_start(int, char**, const ConsoleFrame&) {}

void device_present(const ConsoleFrame& frame)
{
    if (recording != nullptr)
        recording->push_back(frame);
}

bool device_key_available()
{
    return false;
}

void device_fetch_key()
{
    std::fprintf(stderr, "bench: the recorded run waited for a key that was not typed ahead\n");
    std::exit(1);
}

void device_delay(int) {}
void device_bell(const ConsoleFrame&) {}
void device_discard_input() {}

// The program's file has no room now: waits until it has, as a blocking
// write would.
void device_wait_until_file_takes_more(const ProgramFile& file)
{
    pollfd room{file.system_handle, POLLOUT, 0};
    poll(&room, 1, -1);
}

void device_finish(const ConsoleFrame&, int exit_code, std::string_view)
{
    throw RecordedRunEnded{exit_code};
}
