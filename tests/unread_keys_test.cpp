#include "terminal/unread_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What happens to the terminal's bytes: each byte is noted as fed to the
// decoder, and after the last one the decoder has made a key of `codes`
// codes (`key`), or swallowed them and is idle again (`swallowed`, a focus
// report), or still waits for the rest (`partial`). `read`: the console's
// queue ran empty; `discard`: the input was thrown away.
struct Step {
    enum Kind { key, swallowed, partial, read, discard } kind;
    std::string bytes = "";
    std::size_t codes = 0;
};

struct HandBackCase {
    const char* what;
    std::vector<Step> steps;
    std::size_t codes_left;  // codes still in the console's queue at the end
    std::string handed_back;
    std::size_t keys_pushed;
};

void run(UnreadKeys& keys, const Step& step)
{
    if (step.kind == Step::read)
        return forget_keys_read(keys);
    if (step.kind == Step::discard)
        return forget_every_key(keys);
    for (std::size_t i = 0; i < step.bytes.size(); ++i) {
        note_key_byte(keys, step.bytes[i]);
        const bool last = i + 1 == step.bytes.size();
        if (!last)
            note_decoded(keys, 0, false);
        else if (step.kind == Step::key)
            note_decoded(keys, step.codes, true);
        else
            note_decoded(keys, 0, step.kind == Step::swallowed);
    }
}

std::string printable(const std::string& bytes)
{
    std::string text;
    for (char byte : bytes)
        text += byte == '\x1b' ? std::string("\\e") : byte == '\r' ? std::string("\\r") : std::string(1, byte);
    return text;
}

TEST(UnreadKeys, TheLastWholeKeysLeftUnreadGoBackAsTheyWereTyped)
{
    const Step a{Step::key, "a", 1};
    const Step up{Step::key, "\x1b[A", 2};  // a key without a character: 0, then its scan code
    const Step b{Step::key, "b", 1};
    const HandBackCase cases[] = {
        {"nothing typed", {}, 0, "", 0},
        {"every key unread", {a, up, b}, 4, "a\x1b[Ab", 3},
        {"the last keys only", {a, up, b}, 3, "\x1b[Ab", 3},
        {"a key of which a code was read stays", {up, b}, 2, "b", 2},
        {"every key read", {a, up, b}, 0, "", 3},
        {"keys read before the queue ran empty are forgotten", {a, {Step::read}, b}, 1, "b", 1},
        {"more codes waiting than keys since: all of them", {a}, 5, "a", 1},
        // bytes that made no key
        {"a focus report between keys", {a, {Step::swallowed, "\x1b[I"}, b}, 2, "ab", 2},
        {"a key begun goes back after the keys", {a, {Step::partial, "\x1b["}}, 1, "a\x1b[", 1},
        {"a key begun and no key unread", {a, {Step::partial, "\x1b"}}, 0, "\x1b", 1},
        {"the Esc before a key is the key's (Alt+x)", {{Step::partial, "\x1b"}, {Step::key, "x", 2}}, 2, "\x1bx", 1},
        // ESC [ then Enter: Alt+[ and Enter made by the same byte, one key here
        {"two keys of one byte go back together", {{Step::partial, "\x1b["}, {Step::key, "\r", 3}}, 3, "\x1b[\r", 1},
        {"or not at all", {{Step::partial, "\x1b["}, {Step::key, "\r", 3}}, 1, "", 1},
        // thrown away
        {"input thrown away, a key begun with it", {a, {Step::partial, "\x1b["}, {Step::discard}, b}, 1, "b", 1},
    };
    for (const HandBackCase& c : cases) {
        UnreadKeys keys{};
        for (const Step& step : c.steps)
            run(keys, step);
        EXPECT_EQ(printable(bytes_to_hand_back(keys, c.codes_left)), printable(c.handed_back)) << c.what;
        EXPECT_EQ(keys_pushed(keys), c.keys_pushed) << c.what;
    }
}

}  // namespace
