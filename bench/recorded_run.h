// Every frame a whole run of the program presents, kept for measuring what
// drawing them costs. The run is the real program on a device that types
// its keys ahead, takes no time over delays and keeps each presented frame.
#pragma once

#include <cstdint>
#include <vector>

#include "console/console_frame.h"

// Runs the program from the title to its end with these keys typed ahead,
// in a folder of its own so that its vaqapp.app goes nowhere else.
std::vector<ConsoleFrame> record_whole_run(const std::vector<std::uint8_t>& keys);

// The recording device keeps each frame presented in `frames` (none: null),
// and ends the program by throwing RecordedRunEnded.
void record_frames_into(std::vector<ConsoleFrame>* frames);
struct RecordedRunEnded {
    int exit_code = 0;
};

// The frames of one run that the figures are taken from, each found by what
// it shows.
struct RunLandmarks {
    std::size_t title = 0;               // the title picture at full brightness, before the prompt
    std::size_t first_prompt_frame = 0;  // 37 sweep frames follow the title
    std::size_t fade_out_first = 0;      // the 64 steps of the fade-out after the title screen
    std::size_t menu_switch = 0;         // Up moved the highlight; the frame before it shows the menu
    std::size_t echo = 0;                // the first typed answer character echoed
};

// The keys of a run that reaches every landmark, and where they are. A run
// that does not show one of them ends the benchmark with a message.
std::vector<std::uint8_t> landmark_run_keys();
RunLandmarks find_landmarks(const std::vector<ConsoleFrame>& frames);

// How bright the frame's palette is, 0..63: white (colour 15) starts at 63
// in every component and every fade scales it by level/63.
int brightness_of(const ConsoleFrame& frame);
