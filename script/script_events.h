// The scripts vaqapp_script runs: one timed event a line, "TIME EVENT", TIME
// in virtual milliseconds from the start, never decreasing. Events: "key
// NAME", "text STRING", "code N", "break", "snap NAME"; "#" starts a comment
// line and blank lines are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The latest time a script may name, about 32 million years. The virtual
// clock, a long long of milliseconds, holds it with room for all the delays
// of the program's own that can follow the last event.
inline constexpr long long script_time_limit_ms = 1'000'000'000'000'000'000;

enum class ScriptEventKind { keys, ctrl_break, snap };

struct ScriptEvent {
    long long time_ms = 0;
    ScriptEventKind kind = ScriptEventKind::keys;
    std::vector<std::uint8_t> codes;  // keys: the codes, in order
    std::string snap_name;            // snap: its name
};

// Parses a whole script. On a bad line returns false with `error` naming
// the line and what is wrong with it.
bool parse_script(std::string_view text, std::vector<ScriptEvent>& events, std::string& error);
