/*
 * Checks how a request for a larger terminal is made, followed and undone, from a table of sizes.
 * Each case makes a request from the size found, then notes the sizes seen afterwards in that same
 * request, comparing after each one what would be given back and whether an answer is still
 * awaited.
 */
#include "terminal/session/size_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives an absent size a text of its own, so that the table can hold "none" beside "80x25" and a
// failure shows both readably.
std::string text(std::optional<TerminalSize> size)
{
    return size ? std::to_string(size->columns) + "x" + std::to_string(size->rows) : "none";
}

// A terminal found at one size, then each size it is seen at after the
// request: what is asked, and what the end would give back after each.
struct SizeCase {
    const char* what;
    TerminalSize found;
    std::string asked;
    // The next two lists are indexed along with this one and need an entry for each size in it.
    std::vector<TerminalSize> seen;
    std::vector<std::string> given_back;  // after each size seen
    std::vector<bool> awaits;             // after each size seen
};

TEST(SizeRequest, TheSizeAskedForIsGivenBackOnlyWhileTheTerminalHasIt)
{
    const SizeCase cases[] = {
        {"80x24 grows to 80x25", {80, 24}, "80x25", {{80, 25}}, {"80x24"}, {false}},
        {"only what is missing is asked for", {120, 20}, "120x25", {{120, 25}}, {"120x20"}, {false}},
        {"too narrow", {70, 40}, "80x40", {{80, 40}}, {"70x40"}, {false}},
        {"a tmux pane does not grow", {80, 24}, "80x25", {{80, 24}}, {"none"}, {true}},
        {"the user chose another size after",
         {80, 24},
         "80x25",
         {{80, 25}, {100, 30}},
         {"80x24", "none"},
         {false, false}},
        {"grown only part of the way", {60, 20}, "80x25", {{80, 24}}, {"none"}, {true}},
        {"the screen fits: nothing asked", {80, 25}, "none", {{80, 24}}, {"none"}, {false}},
        {"larger: nothing asked", {132, 43}, "none", {{132, 43}}, {"none"}, {false}},
    };
    for (const SizeCase& c : cases) {
        SizeRequest request = size_request_for(c.found);
        // Each dimension is raised on its own to 80 columns or 25 rows: 70x40 asks for 80x40, and
        // 120x20 for 120x25.
        EXPECT_EQ(text(size_to_ask_for(c.found)), c.asked) << c.what;
        // Having asked is not enough: until a size is noted there is nothing to give back.
        EXPECT_EQ(text(size_to_give_back(request)), "none") << c.what << ", before any answer";
        EXPECT_EQ(awaits_size(request, c.found), c.asked != "none") << c.what << ", before any answer";
        for (std::size_t k = 0; k < c.seen.size(); ++k) {
            // The request keeps its state between sizes: 80x25 makes 80x24 the size to give back,
            // and a later 100x30 turns that into none.
            note_terminal_size(request, c.seen[k]);
            EXPECT_EQ(text(size_to_give_back(request)), c.given_back[k]) << c.what << ", size " << k + 1;
            EXPECT_EQ(awaits_size(request, c.seen[k]), c.awaits[k]) << c.what << ", size " << k + 1;
        }
    }
}

}  // namespace
