// The terminal device's session (terminal/session/terminal_session.h) run
// in-process on a clock of the test's own, as the device's loop runs it,
// with a terminal at the far end of a link as ssh makes it
// (tests/support/link_model.h): what the session writes is taken at once
// and reaches libvterm at the link's pace; the terminal's answers (its own
// and the responders', each after the terminal's own delay) and the keys
// typed come back the same way. Time passes only as the rig moves it, from
// one event to the next, so a whole job over a slow link takes
// milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/session/terminal_session.h"
#include "tests/harness/emulator_screen.h"
#include "tests/session/recorded_job.h"
#include "tests/support/link_model.h"

struct FarEnd {
    enum class Answers {
        nothing,     // not even the device attributes
        attributes,  // the device attributes and status, as libvterm gives them
        palette,     // also its palette entries, taking changes, as xterm
    };
    Answers answers = Answers::attributes;
    LinkShape link{0, std::chrono::milliseconds(0)};  // 0 B/s: no bottleneck
    std::chrono::milliseconds answers_late{0};        // a busy terminal answers this much later
    int columns = 80;
    int rows = 25;
    std::string term = "xterm-256color";
    std::string colorterm = "truecolor";
};

class SessionRig {
public:
    using Milliseconds = std::chrono::milliseconds;

    explicit SessionRig(FarEnd far_end);
    ~SessionRig();
    SessionRig(const SessionRig&) = delete;
    SessionRig& operator=(const SessionRig&) = delete;

    // As the device starts: the session started, its questions and the
    // terminal's growing waited for as the session says, the screen drawn.
    void start(const ConsoleFrame& frame);
    // Only the session's start: its questions sent, nothing waited for.
    void begin_start(const ConsoleFrame& frame);
    void present(const ConsoleFrame& frame);
    void bell(const ConsoleFrame& frame);
    // Time passes as in a delay: the session reads and writes meanwhile.
    void pass(Milliseconds time);
    // As the device waits for a key: until one is pushed, or `at_most`.
    bool wait_for_key(Milliseconds at_most);
    // Bytes typed at the far end now.
    void type(std::string_view bytes);
    // The far end stops reading (a frozen terminal, ^S): nothing arrives
    // until it reads again; the link holds what it carried.
    void stop_reading() { far_reading_ = false; }
    void read_again() { far_reading_ = true; }
    // The end, as the device ends the program: the hand-back waited through
    // as the session says, with `frame` the last screen.
    void end(const ConsoleFrame& frame, std::string_view message_line = {});
    // After the end: what reaches the near side for `time` more, which the
    // shell would read as typed.
    std::string left_for_the_shell(Milliseconds time);
    // Plays a recorded job: its frames and delays, each key typed at the far
    // end where the program read it and waited for, the end.
    void play(const RecordedJob& job);

    TerminalSession& session() { return session_; }
    SessionTime now() const { return now_; }
    Milliseconds elapsed() const { return std::chrono::duration_cast<Milliseconds>(now_ - started_); }
    // The PC key codes the session pushed, in order.
    const std::string& keys() const { return keys_; }
    // Every byte the session wrote, and the far end's screen.
    const std::string& written() const { return written_; }
    const EmulatorScreen& far() const { return *screen_; }
    EmulatorScreen& far() { return *screen_; }
    // When the hand-back was over.
    std::optional<SessionTime> handed_back_at() const { return handed_back_at_; }

private:
    void carry_out();
    void deliver();
    void answer(std::string_view bytes);
    std::optional<SessionTime> next_event() const;
    // Moves the clock from event to event until `done` or `until`; true
    // when done.
    template <typename Done>
    bool run_until(SessionTime until, Done done);

    FarEnd plan_;
    TerminalSession session_{};
    SessionTime started_{};
    SessionTime now_{};
    LinkModel link_;
    Responders responders_;
    std::unique_ptr<EmulatorScreen> screen_;
    WholeStrings whole_strings_;
    std::vector<std::pair<SessionTime, std::string>> late_answers_;
    bool far_reading_ = true;
    bool waiting_for_key_ = false;  // the link idle meanwhile: the session may probe it
    bool ended_ = false;
    std::string keys_;
    std::string written_;
    std::string after_end_;
    std::optional<SessionTime> handed_back_at_;
};

// The PC key code as the far end's keyboard sends it.
std::string terminal_bytes_of_key(std::uint8_t code, std::uint8_t scan_code = 0);
