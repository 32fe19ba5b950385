#include "bench/terminal_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "tests/support/terminal_responders.h"

namespace {

using Clock = std::chrono::steady_clock;

// The terminal it plays: the device attributes and status always, as xterm gives them,
// and xterm's palette where it is to take palette changes.
Responders responders_for(Answers answers)
{
    Responders responders;
    responders.push_back(std::make_unique<AttributesResponder>(std::string(xterm_attributes)));
    responders.push_back(std::make_unique<StatusResponder>());
    if (answers == Answers::like_xterm)
        responders.push_back(std::make_unique<PaletteResponder>(xterm_palette, xterm_palette_ways));
    return responders;
}

void send_answer(int master, const std::string& bytes)
{
    if (!bytes.empty() && write(master, bytes.data(), bytes.size()) < 0) {
        // The program's side has gone: nobody to answer.
    }
}

}  // namespace

TerminalReader::TerminalReader(int master, Answers answers, double bytes_per_second)
    : master_(master), answers_(answers), bytes_per_second_(bytes_per_second), thread_([this] { run(); })
{
}

TerminalReader::~TerminalReader()
{
    join();
}

void TerminalReader::join()
{
    if (thread_.joinable())
        thread_.join();
}

void TerminalReader::run()
{
    Responders responders = responders_for(answers_);
    SequenceReader reader;
    std::array<char, 65536> buffer{};
    // The link as a bucket of bytes it may carry, filled at its rate and
    // holding at most a tenth of a second's worth, so that an idle link
    // builds up no credit.
    const double most_credit = bytes_per_second_ / 10;
    double credit = 0;
    Clock::time_point filled = Clock::now();
    for (;;) {
        if (stopped_) {
            usleep(2000);
            filled = Clock::now();
            continue;
        }
        std::size_t most = buffer.size();
        if (bytes_per_second_ > 0) {
            const Clock::time_point now = Clock::now();
            credit = std::min(most_credit,
                              credit + std::chrono::duration<double>(now - filled).count() * bytes_per_second_);
            filled = now;
            if (credit < 1) {
                usleep(2000);
                continue;
            }
            most = std::min(most, static_cast<std::size_t>(credit));
        }
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, 10) <= 0)
            continue;
        const ssize_t count = read(master_, buffer.data(), most);
        if (count <= 0)
            return;  // the program's side has closed
        credit -= static_cast<double>(count);
        read_ += static_cast<std::size_t>(count);
        reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)),
                    [&](const ControlSequence& sequence) { send_answer(master_, answers_to(responders, sequence)); });
    }
}
