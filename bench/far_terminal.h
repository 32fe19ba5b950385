// The far end of a link as ssh makes it, for the ssh figures of `make
// bench`: the shipped program in a pseudo-terminal of 80x25 whose other
// side this reads at once, as sshd does, and carries through a model of
// the link (tests/support/link_model.h) to a terminal at the far end. That
// terminal is libvterm, which answers the device attributes, the device
// status and the cursor's position itself, with the responders of
// tests/support for XTVERSION and, where it is to take palette changes,
// OSC 4 (keeping the palette it is set to); each answer when the link has
// brought its request. Answers and the keys typed go back over the link.
//
// Every byte that arrives is kept with its time, with what the
// measurements need of the stream: the program's text (printable bytes
// outside sequences, with their offsets) and where each synchronized-output
// batch starts. Single-threaded: time passes while it is pumped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/emulator_screen.h"
#include "tests/support/link_model.h"

struct FarTerminalPlan {
    std::string program;
    std::string working_directory;
    std::vector<std::string> environment;  // NAME=VALUE, added to the bench's own
    bool palette_answers = false;          // answers OSC 4 and takes its changes, as xterm
    std::optional<LinkShape> link;         // none: the program's pseudo-terminal is the far end's own
    // A busy terminal: each answer goes this much after its question came.
    std::chrono::milliseconds answers_late{0};
};

// The bytes as they came: the program's text and the batches in them.
class StreamMarks {
public:
    void feed(std::string_view bytes);
    // The offset of the first of `words` in the text at or after `offset`.
    std::optional<std::size_t> first_text_after(const std::vector<std::string>& words, std::size_t offset) const;
    // Where the frame holding the byte at `offset` starts: its batch's
    // CSI ? 2026 h; `offset` itself where that byte is in no batch.
    std::size_t frame_start(std::size_t offset) const;

private:
    enum class State { ground, escape, csi, string, string_escape };
    State state_ = State::ground;
    std::string csi_;
    std::size_t offset_ = 0;
    std::string text_;
    std::vector<std::size_t> text_offsets_;
    std::vector<std::size_t> batch_starts_;
    std::vector<std::size_t> batch_ends_;
};

class FarTerminal {
public:
    using Clock = std::chrono::steady_clock;

    explicit FarTerminal(const FarTerminalPlan& plan);
    ~FarTerminal();
    FarTerminal(const FarTerminal&) = delete;
    FarTerminal& operator=(const FarTerminal&) = delete;

    // Keys typed at the far end now; when they were.
    Clock::time_point type(std::string_view keys);
    // From now on the link is of `shape` (its rate falls, its path grows
    // longer); what it has not carried yet goes so.
    void reshape_link(const LinkShape& shape);
    // Reads, carries and answers until the moment, the end, or `done`.
    void pump_until(Clock::time_point moment, const std::function<bool()>& done = {});
    // Once the program has ended: what has come back from the far end since
    // and comes for `time` more (answers still on their way), which the
    // shell that has the terminal again would read as typed.
    std::string left_for_the_shell(std::chrono::milliseconds time);
    // The same until `done`; false when the time was up first.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Until nothing has arrived for `quiet`.
    void wait_until_idle(std::chrono::milliseconds quiet);
    // Until the program has ended and all it wrote has arrived: how it ended.
    int finish();

    pid_t program_pid() const { return pid_; }
    std::size_t bytes_arrived() const { return arrived_.size(); }
    // When the byte at `offset` arrived; the first and the last byte's.
    Clock::time_point time_of(std::size_t offset) const;
    std::optional<Clock::time_point> first_arrival() const;
    std::optional<Clock::time_point> last_arrival() const;
    const StreamMarks& marks() const { return marks_; }
    // The link's round trip for a key and its one-byte echo.
    std::chrono::duration<double> round_trip() const;
    std::chrono::milliseconds one_way_delay() const;

private:
    void answer(std::string_view bytes);
    void carry(Clock::time_point now);
    void arrive(std::string_view bytes, Clock::time_point now);

    std::optional<LinkShape> shape_;
    std::optional<LinkModel> link_;
    Responders responders_;
    std::unique_ptr<EmulatorScreen> screen_;
    WholeStrings whole_strings_;
    StreamMarks marks_;
    std::string arrived_;
    std::vector<std::pair<std::size_t, Clock::time_point>> arrivals_;  // (offset, time) of each
    std::string keys_waiting_;   // arrived back, not yet taken by the pseudo-terminal
    std::string after_the_end_;  // arrived back once the program had gone
    std::chrono::milliseconds answers_late_{0};
    std::vector<std::pair<Clock::time_point, std::string>> late_answers_;
    int master_ = -1;
    pid_t pid_ = -1;
    bool closed_ = false;
    std::optional<int> status_;
};
