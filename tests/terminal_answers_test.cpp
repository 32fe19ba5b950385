/*
 * Checks the scanner that splits a terminal's byte stream into answers and keys, and the helpers
 * that write questions to the terminal and judge its replies. Bytes go through scan_answers, which
 * records answers in an AnswerScanner, appends keys to a string and may keep back an unfinished
 * sequence until more bytes or release_held settle it. What the scanner recorded then feeds the
 * later steps: its palette entries are what palette_restore writes back, and a version text like
 * the one it keeps decides how cursor shapes and palette changes are treated. Most tests are
 * tables whose rows are checked in a loop, with the row's input in the failure message.
 */
#include "terminal/input/terminal_answers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "tests/support/printable_bytes.h"

namespace {

// One row of the scan table, filled by position, so the order of the fields is part of every row.
// The defaults from version on stand for "nothing reported", which lets a row stop after
// entry_1_colour; a row that sets a later field must spell out those before it.
struct ScanCase {
    const char* what;
    std::string input;
    std::string keys;            // what is handed on as keys, what was held back included
    int attribute_answers;       // device attributes answers taken out
    std::string entry_1_colour;  // entry 1 as answered, "" for none
    std::string version = "";    // the name and version, "" for none
    int cursor_shape = -1;       // DECSCUSR's number as reported, -1 for none
    bool cursor_colour = false;  // the cursor's colour reported
    int status_answers = 0;      // device status answers taken out
    bool cterm = false;          // the attributes named CTerm
};

// What comes from the terminal, fed whole and byte by byte: the same keys
// and answers either way, whatever the terminal's reads split.
TEST(TerminalAnswers, AnswersAreTakenOutAndEveryOtherByteIsAKey)
{
    // A hex escape takes in every hex digit after it, so a key from 0 to 9 or a to f can't follow
    // \x1b directly in one literal; the rows put other characters there. Only entry 1's colour is
    // compared: an answer for entry 0, or one that names no entry, must vanish from the keys and
    // still leave that column empty.
    const ScanCase cases[] = {
        // keys alone
        {"characters", "abc", "abc", 0, ""},
        {"cursor keys", "\x1b[A\x1bOB\x1b[1;5C", "\x1b[A\x1bOB\x1b[1;5C", 0, ""},
        {"function keys", "\x1b[15~\x1b[24~", "\x1b[15~\x1b[24~", 0, ""},
        {"Alt and a bracket", "\x1b]x\x1b[", "\x1b]x\x1b[", 0, ""},
        {"an OSC that is no palette answer", "\x1b]10;rgb:0/0/0\a", "\x1b]10;rgb:0/0/0\a", 0, ""},
        {"an OSC 4 with neither an entry nor a colour", "\x1b]4;xyz\a", "\x1b]4;xyz\a", 0, ""},
        {"Esc Esc", "\x1b\x1b[B", "\x1b\x1b[B", 0, ""},
        // answers
        {"attributes", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "", 1, ""},
        {"attributes of a VT100", "\x1b[?1;2c", "", 1, ""},
        {"CTerm's attributes, its name and version", "\x1b[=67;84;101;114;109;1;332c", "", 1, "", "", -1, false, 0,
         true},
        {"CTerm's name without a version", "a\x1b[=67;84;101;114;109cb", "ab", 1, "", "", -1, false, 0, true},
        {"attributes after = that name another", "\x1b[=1;2c", "", 1, ""},
        {"a name that only begins as CTerm's", "\x1b[=67;84;101;114;1090c", "", 1, ""},
        {"keys that begin as CTerm's answer", "\x1b[=67x", "\x1b[=67x", 0, ""},
        {"an entry ended by BEL", "\x1b]4;1;rgb:cdcd/0000/0000\a", "", 0, "rgb:cdcd/0000/0000"},
        {"an entry ended by ST", "\x1b]4;1;rgb:aa/00/00\x1b\\", "", 0, "rgb:aa/00/00"},
        {"entries and attributes in a row", "\x1b]4;0;rgb:0000/0000/0000\a\x1b]4;1;rgb:b2b2/1818/1818\a\x1b[?62;1;4c",
         "", 1, "rgb:b2b2/1818/1818"},
        {"keys between answers", "x\x1b]4;1;rgb:cd/0/0\ay\x1b[?1;2cz\x1b[A", "xyz\x1b[A", 1, "rgb:cd/0/0"},
        {"tmux's answer, without the entry", "\x1b]4;rgb:0101/0202/0303\a", "", 0, ""},
        {"urxvt's answers to questions ended by ST, each ended by a bare ESC",
         "\x1b]4;0;rgb:0000/0000/0000\x1b\x1b]4;1;rgb:cdcd/0000/0000\x1b\x1b[?1;2c", "", 1, "rgb:cdcd/0000/0000"},
        {"a bare ESC, then a key", "\x1b]4;1;rgb:cd/00/00\x1bx", "x", 0, "rgb:cd/00/00"},
        {"a bare ESC after no colour is no answer", "\x1b]4;1;\x1bx", "\x1b]4;1;\x1bx", 0, ""},
        {"a lone Esc right after an answer", "\x1b[?1;2c\x1b", "\x1b", 1, ""},
        {"name and version", "\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2c", "", 1, "", "XTerm(379)"},
        {"name and version among keys", "a\x1bP>|Konsole 22.12.3\x1b\\b", "ab", 0, "", "Konsole 22.12.3"},
        {"a DCS that is neither a version nor a status report", "\x1bP2$r0m\x1b\\", "\x1bP2$r0m\x1b\\", 0, ""},
        {"an OSC 12 without a colour", "\x1b]12;\a", "\x1b]12;\a", 0, ""},
        {"Alt+] then 1 and 2", "\x1b]12x", "\x1b]12x", 0, ""},
        // the cursor's shape (DECRQSS) and colour (OSC 12)
        {"the shape as xterm and mlterm report a steady block", "\x1bP1$r2 q\x1b\\", "", 0, "", "", 2},
        {"as VTE reports its default", "\x1bP1$r0 q\x1b\\", "", 0, "", "", 0},
        {"the number left out: the default", "\x1bP1$r q\x1b\\", "", 0, "", "", 0},
        {"a request not valid, as xterm says it", "\x1bP0$r\x1b\\", "", 0, "", "", -1},
        {"a report of another setting", "\x1bP1$r0m\x1b\\", "", 0, "", "", -1},
        {"a shape beyond DECSCUSR's", "\x1bP1$r9 q\x1b\\", "", 0, "", "", -1},
        {"the cursor's colour ended by BEL", "\x1b]12;rgb:0000/0000/0000\a", "", 0, "", "", -1, true},
        {"the cursor's colour ended by ST, among keys", "a\x1b]12;rgb:cccc/cccc/cccc\x1b\\b", "ab", 0, "", "", -1,
         true},
        {"a whole first round, as kitty answers it",
         "\x1b]4;1;rgb:cccc/0404/0303\x1b\\\x1b]12;rgb:cccc/cccc/cccc\x1b\\\x1bP1$r1 q\x1b\\"
         "\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;c",
         "", 1, "rgb:cccc/0404/0303", "kitty(0.26.5)", 1, true},
        // the device status, the answer to each frame's request
        {"the status", "\x1b[0n", "", 0, "", "", -1, false, 1},
        {"statuses among keys", "a\x1b[0nb\x1b[0n\x1b[B", "ab\x1b[B", 0, "", "", -1, false, 2},
        {"a status and the attributes", "\x1b[0n\x1b[?1;2c", "", 1, "", "", -1, false, 1},
        {"a status that says something is wrong is no answer of ours", "\x1b[3n", "\x1b[3n", 0, ""},
        {"keys that start as a status does", "\x1b[0~\x1b[0;5A", "\x1b[0~\x1b[0;5A", 0, ""},
    };
    for (const ScanCase& c : cases) {
        // Both ways must give the same result, because a read may end anywhere, even between the
        // ESC and the backslash of an ST.
        for (bool byte_by_byte : {false, true}) {
            // A new scanner for each run: the counts and the reported values stay in it, so a
            // second run on the same one would start from the first run's answers.
            AnswerScanner scanner{};
            std::string keys;
            if (byte_by_byte)
                for (char byte : c.input)
                    scan_answers(scanner, std::string(1, byte), keys);
            else
                scan_answers(scanner, c.input, keys);
            // Input that ends inside a possible answer is still held here. In "a lone Esc right
            // after an answer" the last Esc reaches the keys only through this call, as nothing
            // follows to show what it is.
            release_held(scanner, keys);
            const std::string where = std::string(c.what) + (byte_by_byte ? ", byte by byte" : ", whole");
            EXPECT_EQ(printable(keys), printable(c.keys)) << where;
            EXPECT_EQ(scanner.attribute_answers, c.attribute_answers) << where;
            // The text is compared as the terminal sent it, not as a parsed colour: "rgb:cd/0/0"
            // must not come back as "rgb:cdcd/0000/0000".
            EXPECT_EQ(std::string(scanner.entries[1].colour_text()), c.entry_1_colour) << where;
            EXPECT_EQ(std::string(scanner.version_text()), c.version) << where;
            // -1 and 0 differ: a report with the number left out gives 0, the default shape, while
            // a refused request or a 9 leaves -1. All of these are taken out of the keys.
            EXPECT_EQ(scanner.cursor_shape, c.cursor_shape) << where;
            EXPECT_EQ(scanner.cursor_colour_reported, c.cursor_colour) << where;
            EXPECT_EQ(scanner.status_answers, c.status_answers) << where;
            EXPECT_EQ(scanner.cterm, c.cterm) << where;
            // After release_held nothing may remain, or the bytes would turn up in front of later
            // keys.
            EXPECT_FALSE(holds_bytes(scanner)) << where;
        }
    }
}

// Follows one answer cut in the middle of its colour, then a single Esc, through the same scanner:
// the first is completed by later bytes, the second is given up as a key.
TEST(TerminalAnswers, TheStartOfAnAnswerIsHeldUntilItIsOne)
{
    AnswerScanner scanner{};
    std::string keys;
    scan_answers(scanner, "\x1b]4;3;rgb:cdcd/cdcd/", keys);
    EXPECT_EQ(keys, "");
    EXPECT_TRUE(holds_bytes(scanner));
    scan_answers(scanner, "0000\a", keys);
    EXPECT_EQ(keys, "");
    EXPECT_FALSE(holds_bytes(scanner));
    EXPECT_TRUE(scanner.entries[3].given);
    // Four digits are scaled to eight bits: 0xcdcd is 52685, and 52685 / 257 = 205.
    EXPECT_EQ(scanner.entries[3].colour, (Rgb8{205, 205, 0}));

    scan_answers(scanner, "\x1b", keys);  // a lone Esc, or the start of one
    EXPECT_TRUE(holds_bytes(scanner));
    release_held(scanner, keys);
    EXPECT_EQ(keys, "\x1b");
}

TEST(TerminalAnswers, AnAnswerLongerThanAnyIsKeys)
{
    // Begins as a good answer for entry 1 but never ends: 6 bytes of opening and 200 digits, with
    // neither BEL nor ST.
    const std::string endless = "\x1b]4;1;" + std::string(200, 'f');
    AnswerScanner scanner{};
    std::string keys;
    scan_answers(scanner, endless, keys);
    release_held(scanner, keys);
    // The comparison holds whether the bytes came out during the scan or at the release; what
    // counts is that none is lost, doubled or moved.
    EXPECT_EQ(keys, endless);
    EXPECT_FALSE(scanner.entries[1].given);
}

TEST(TerminalAnswers, OnlyKonsoleIsKnownToReportChangesItDoesNotDraw)
{
    // Two Konsole versions give the same result, so the name decides in these rows and not the
    // number. A terminal that told no version, the empty text, counts as one that draws.
    const struct {
        const char* version;
        bool draws;
    } cases[] = {
        {"Konsole 22.12.3", false}, {"Konsole 24.02.1", false}, {"XTerm(379)", true}, {"tmux 3.4", true}, {"", true},
        {"WezTerm 20240203", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(draws_palette_changes(c.version), c.draws) << c.version;
}

TEST(TerminalAnswers, TheCursorShapeGivenBackIsTheOneThatSetsWhatWasReported)
{
    // For kitty 0 and 1 change places: a reported 1 is given back as 0, and a reported 0 as 1. Its
    // 2 is left alone, as are the shapes of the others, and -1 stays -1, so that a shape never
    // reported isn't turned into a real one.
    const struct {
        int reported;
        const char* version;
        int given_back;
    } cases[] = {
        {2, "XTerm(379)", 2},
        {0, "", 0},
        {1, "", 1},
        {4, "", 4},
        {1, "kitty(0.26.5)", 0},
        {0, "kitty(0.26.5)", 1},
        {2, "kitty(0.26.5)", 2},
        {-1, "kitty(0.26.5)", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cursor_shape_to_give_back(c.reported, c.version), c.given_back) << c.reported << " " << c.version;
}

TEST(TerminalAnswers, ColourNamesAsX11ReadsThem)
{
    // After "rgb:" each part has one to four digits and is scaled by its own largest value: aaa is
    // 2730 of 4095, which gives 170, and 555 gives 85. After "#" the digits must divide evenly
    // into three parts, so the four of "#ff80" are refused.
    const struct {
        const char* name;
        bool valid;
        Rgb8 colour;
    } cases[] = {
        {"rgb:ffff/0000/8080", true, {255, 0, 128}},
        {"rgb:ff/00/80", true, {255, 0, 128}},
        {"rgb:f/0/8", true, {255, 0, 136}},  // one digit: scaled, 8/15 of the way
        {"rgb:cdcd/0000/0000", true, {205, 0, 0}},
        {"rgb:aaa/555/fff", true, {170, 85, 255}},
        {"#ff8000", true, {255, 128, 0}},
        {"#f80", true, {240, 128, 0}},  // #RGB gives the high four bits
        {"#ffff80000000", true, {255, 128, 0}},
        {"rgb:ff/00", false, {}},
        {"rgb:ff/00/00/00", false, {}},
        {"rgb:fffff/0/0", false, {}},
        {"rgb:gg/00/00", false, {}},
        {"#ff80", false, {}},
        {"red", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const std::optional<Rgb8> colour = parse_colour_name(c.name);
        // An assertion that ends the test, not an expectation: the colour is dereferenced below,
        // which is undefined for an empty optional.
        ASSERT_EQ(colour.has_value(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(*colour, c.colour) << c.name;
        }
    }
}

// A colour set as #rrggbb, in the forms terminals report it.
TEST(TerminalAnswers, AColourSetIsKnownInEachFormItIsReportedIn)
{
    // 206 is 0xce, so its scaled form is cece and its shifted one ce00. Comparing parsed colours
    // wouldn't do: ce00 scaled down is 52736 * 255 / 65535, about 205.2, and would pass for 205.
    // The shifted form has to match exactly, which is why ce01 is another colour.
    const struct {
        const char* name;
        Rgb8 set;
        bool same;
    } cases[] = {
        {"rgb:cece/0000/0000", {206, 0, 0}, true},  // scaled, as xterm reports it
        {"rgb:ce00/0000/0000", {206, 0, 0}, true},  // shifted, as urxvt does
        {"rgb:ce/00/00", {206, 0, 0}, true},
        {"#ce0000", {206, 0, 0}, true},
        {"rgb:cec/000/000", {206, 0, 0}, true},  // three digits, scaled
        {"rgb:ce0/000/000", {206, 0, 0}, true},  // and shifted
        {"rgb:c/0/0", {204, 0, 0}, true},
        {"rgb:ff00/ff00/ff00", {255, 255, 255}, true},
        {"rgb:fefe/ffff/ffff", {254, 255, 255}, true},
        // another colour: what the terminal had before the change
        {"rgb:cdcd/0000/0000", {206, 0, 0}, false},
        {"rgb:cd00/0000/0000", {206, 0, 0}, false},
        {"rgb:ce00/0001/0000", {206, 0, 0}, false},
        {"rgb:ce01/0000/0000", {206, 0, 0}, false},
        {"rgba:ce00/0000/0000/ffff", {206, 0, 0}, false},
        {"red", {255, 0, 0}, false},
        {"", {0, 0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names_colour_set(c.name, c.set), c.same) << c.name;
}

// The questions, fed back in: each is what a terminal parses as it should,
// and the entries changed are handed back as they came, or reset where the
// terminal did not report them.
TEST(TerminalAnswers, QuestionsAndTheRestore)
{
    const std::string queries = palette_queries();
    // The first question takes 9 bytes, ESC and backslash included; the other two show that the
    // next one starts right after it.
    EXPECT_EQ(queries.substr(0, 11), "\x1b]4;0;?\x1b\\\x1b]");
    // Entries 0 to 9 take 9 bytes each and 10 to 15 one more for the second digit, 150 together;
    // the four questions after them add 23, which makes 173.
    EXPECT_EQ(queries.size(), 10 * 9 + 6 * 10 + 8 + 8 + 4 + 3u)
        << "16 entries, the cursor's colour and shape, the version, then the attributes";
    // The attributes are asked for last, here and in each probe below, so from a terminal that
    // answers in order their answer comes after all the others.
    EXPECT_EQ(queries.substr(10 * 9 + 6 * 10), "\x1b]12;?\x1b\\\x1bP$q q\x1b\\\x1b[>q\x1b[c");
    EXPECT_EQ(queries.find('\a'), std::string::npos) << "CTerm rings a BEL that ends an OSC";
    const PaletteSet one[] = {{1, {1, 2, 254}}};
    const PaletteSet two[] = {{1, {1, 2, 254}}, {2, {0, 206, 0}}};
    const struct {
        std::span<const PaletteSet> sets;
        // The first flag selects rgb:01/02/fe in place of #0102fe for the colours set; the second
        // concerns how many entries go into one OSC, and shows only in the restore further down.
        OscDialect dialect;
        std::string probe;
    } probes[] = {
        {one, {}, "\x1b]4;1;#0102fe\x1b\\\x1b]4;1;?\x1b\\\x1b[c"},
        {two, {}, "\x1b]4;1;#0102fe;2;#00ce00\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b[c"},
        {two, {true, false}, "\x1b]4;1;rgb:01/02/fe;2;rgb:00/ce/00\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b[c"},
        // Both in one even to a terminal known to take only the first: how
        // it takes them is what the probe finds out.
        {two, {false, true}, "\x1b]4;1;#0102fe;2;#00ce00\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b[c"},
    };
    for (const auto& p : probes)
        EXPECT_EQ(printable(palette_probe(p.sets, p.dialect)), printable(p.probe));

    // Black and white are the ends of the range: red can only go up from 0 and only down from 255,
    // so a fixed step in one direction would fail one of them.
    for (const Rgb8 colour : {Rgb8{0, 0, 0}, Rgb8{255, 255, 255}, Rgb8{205, 0, 0}}) {
        const Rgb8 probe = probe_colour_near(colour);
        // The probe has to differ from the colour it stands near, or reading it back couldn't tell
        // a change from none.
        EXPECT_NE(probe, colour);
        EXPECT_EQ(probe.green, colour.green);
        EXPECT_EQ(probe.blue, colour.blue);
        EXPECT_EQ(std::abs(probe.red - colour.red), 1);
    }

    AnswerScanner scanner{};
    std::string keys;
    // Only entries 0 and 12 are reported, so any other entry in the cases below has no colour to
    // go back to.
    scan_answers(scanner, "\x1b]4;0;rgb:0000/0000/0000\a\x1b]4;12;rgb:5c5c/5c5c/ffff\a", keys);
    // Builds the set of changed entries with one bit for each: entries({0, 12}) is 1 + 4096 =
    // 4097.
    const auto entries = [](std::initializer_list<int> list) {
        std::uint16_t bits = 0;
        for (int entry : list)
            bits = static_cast<std::uint16_t>(bits | (1u << entry));
        return bits;
    };
    const OscDialect st{false, true};
    // Reported entries share one OSC unless the dialect wants one for each. Unreported ones
    // follow, each with a reset of its own: for 1, 12 and 15 the colour of 12 comes first, then
    // the resets of 1 and 15. With no entry changed nothing at all is written, though the scanner
    // knows two colours.
    const struct {
        std::uint16_t changed;
        OscDialect dialect;
        std::string restore;
    } cases[] = {
        {entries({0, 12}), {}, "\x1b]4;0;rgb:0000/0000/0000;12;rgb:5c5c/5c5c/ffff\x1b\\"},
        {entries({0, 12}), st, "\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b]4;12;rgb:5c5c/5c5c/ffff\x1b\\"},
        {entries({12}), {}, "\x1b]4;12;rgb:5c5c/5c5c/ffff\x1b\\"},
        {entries({1, 12, 15}), {}, "\x1b]4;12;rgb:5c5c/5c5c/ffff\x1b\\\x1b]104;1\x1b\\\x1b]104;15\x1b\\"},
        {entries({3}), {}, "\x1b]104;3\x1b\\"},
        {0, {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable(palette_restore(scanner.entries, c.changed, c.dialect)), printable(c.restore)) << c.changed;
    EXPECT_EQ(palette_restore(AnswerScanner{}.entries, 0), "");
}

}  // namespace
