// The key names of scripts, old and with modifiers, and the lines refused.
#include "script/script_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NameCase {
    const char* name;
    // One byte for a key with a character of its own; otherwise 0 followed by the key's extended
    // code.
    std::vector<std::uint8_t> codes;
};

TEST(ScriptEvents, KeyNamesGiveThePcCodes)
{
    // Modifiers may come in either order, and a letter's case makes no difference after Alt. In
    // "Alt++" the first plus joins and the second is the key, giving the same code as "Alt+=".
    // Shift changes nothing on Up, but turns x into X.
    const std::vector<NameCase> cases = {
        {"Enter", {13}},           {"Esc", {27}},
        {"Backspace", {8}},        {"Tab", {9}},
        {"Up", {0, 72}},           {"PgDn", {0, 81}},
        {"Del", {0, 83}},          {"F10", {0, 68}},
        {"F12", {0, 134}},         {"Shift+Tab", {0, 15}},
        {"Ctrl+Up", {0, 141}},     {"Alt+Down", {0, 160}},
        {"Ctrl+Alt+Up", {0, 152}}, {"Alt+Ctrl+Up", {0, 152}},
        {"Shift+F3", {0, 86}},     {"Ctrl+Shift+F1", {0, 94}},
        {"Alt+n", {0, 49}},        {"Alt+N", {0, 49}},
        {"Alt+1", {0, 120}},       {"Alt+=", {0, 131}},
        {"Alt++", {0, 131}},       {"Ctrl+a", {1}},
        {"Ctrl+Enter", {10}},      {"Alt+Esc", {0, 1}},
        {"Shift+Up", {0, 72}},     {"x", {'x'}},
        {"Shift+x", {'X'}},
    };
    for (const NameCase& name_case : cases) {
        SCOPED_TRACE(name_case.name);
        std::vector<ScriptEvent> events;
        std::string error;
        ASSERT_TRUE(parse_script("0 key " + std::string(name_case.name) + "\n", events, error)) << error;
        // This has to stop the test rather than just record a failure, because the next line reads
        // events[0].
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].codes, name_case.codes);
    }
}

TEST(ScriptEvents, NamesOfNoKeyAreRefusedWithTheLine)
{
    // "Ctrl+1" has its own message: its parts are known, but the combination gives no PC code. The
    // others fail as names: one number too high, an unknown modifier, nothing after the plus, and
    // "up" for "Up", as case counts in key names.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Ctrl+1", "line 2: the PC has no key \"Ctrl+1\""},
        {"Alt+F13", "line 2: unknown key \"Alt+F13\""},
        {"Meta+x", "line 2: unknown key \"Meta+x\""},
        {"Alt+", "line 2: unknown key \"Alt+\""},
        {"up", "line 2: unknown key \"up\""},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        std::vector<ScriptEvent> events;
        std::string error;
        EXPECT_FALSE(parse_script("0 key Enter\n10 key " + std::string(name) + "\n", events, error));
        EXPECT_EQ(error, message);
    }
}

}  // namespace
