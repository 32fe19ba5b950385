// The far side of a pseudo-terminal in the timing figures: reads what the
// program writes, as fast as it comes or at a fixed rate (a slow link), can
// stop reading altogether (a stalled one), and answers the program's
// questions as a terminal would: the device attributes always, the palette
// queries (OSC 4) as xterm does, keeping a palette that OSC 4 sets and
// OSC 104 resets, when it is to be a terminal that takes palette changes
// (the responders of tests/support).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

enum class Answers { attributes, like_xterm };

class TerminalReader {
public:
    // bytes_per_second 0: as fast as it comes.
    TerminalReader(int master, Answers answers, double bytes_per_second);
    ~TerminalReader();
    TerminalReader(const TerminalReader&) = delete;
    TerminalReader& operator=(const TerminalReader&) = delete;

    void stop_reading() { stopped_ = true; }
    void go_on_reading() { stopped_ = false; }
    std::size_t bytes_read() const { return read_; }
    // Waits until the other side has closed and everything is read.
    void join();

private:
    void run();

    int master_;
    Answers answers_;
    double bytes_per_second_;
    std::atomic<bool> stopped_{false};
    std::atomic<std::size_t> read_{0};
    std::thread thread_;
};
