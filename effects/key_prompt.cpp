/*
 * Shows one line of text on row 24 and repaints it, frame after frame, with colours that move over
 * its letters, until a key waits. key_prompt first writes the line in plain white, then passes
 * each frame to write_coded, which turns the "^" codes into foreground changes, and console_delay
 * puts the result on the screen. The key is left for the next console_read_key, and one already
 * waiting at the call still gets a full sweep.
 */
#include "effects/key_prompt.h"

#include <array>

#include "console/text_console.h"
#include "effects/coded_text.h"

namespace {

// 46 characters from column 16, so the text ends in column 61 and does not wrap.
constexpr std::string_view plain_line = "destroy your enter key  yek retne ruoy yortsed";

// A pair of letters sweeps in from both ends, green in front and light green
// behind, turns round in the middle and goes back out; the last frame is
// all white. Frame 12 has no leading code: it keeps frame 11's white.
constexpr std::array<CodedText, 37> frames = {
    "^02d^15estroy your enter key  yek retne ruoy yortse^02d",
    "^10d^02e^15stroy your enter key  yek retne ruoy yorts^02e^10d",
    "^15d^10e^02s^15troy your enter key  yek retne ruoy yort^02s^10e^15d",
    "^15de^10s^02t^15roy your enter key  yek retne ruoy yor^02t^10s^15ed",
    "^15des^10t^02r^15oy your enter key  yek retne ruoy yo^02r^10t^15sed",
    "^15dest^10r^02o^15y your enter key  yek retne ruoy y^02o^10r^15tsed",
    "^15destr^10o^02y ^15your enter key  yek retne ruoy ^02y^10o^15rtsed",
    "^15destro^10y ^02y^15our enter key  yek retne ruo^02y ^10y^15ortsed",
    "^15destroy ^10y^02o^15ur enter key  yek retne ru^02o^10y ^15yortsed",
    "^15destroy y^10o^02u^15r enter key  yek retne r^02u^10o^15y yortsed",
    "^15destroy yo^10u^02r ^15enter key  yek retne ^02r^10u^15oy yortsed",
    "destroy you^10r ^02e^15nter key  yek ret^15n^02e ^10r^15uoy yortsed",
    "^15destroy your ^10e^02n^15ter key  yek ret^02n^10e ^15ruoy yortsed",
    "^15destroy your e^10n^02t^15er key  yek re^02t^10n^15e ruoy yortsed",
    "^15destroy your en^10t^02e^15r key  yek r^02e^10t^15ne ruoy yortsed",
    "^15destroy your ent^10e^02r ^15key  yek ^02r^10e^15tne ruoy yortsed",
    "^15destroy your ente^10r ^02k^15ey  ye^02k ^10r^15etne ruoy yortsed",
    "^15destroy your enter ^10k^02e^15y  y^02e^10k ^15retne ruoy yortsed",
    "^15destroy your enter k^10e^02y  ^02y^10e^15k retne ruoy yortsed",
    "^15destroy your enter k^02e^10y  y^02e^15k retne ruoy yortsed",
    "^15destroy your enter ^02k^10e^15y  y^10e^02k ^15retne ruoy yortsed",
    "^15destroy your ente^02r ^10k^15ey  ye^10k ^02r^15etne ruoy yortsed",
    "^15destroy your ent^02e^10r ^15key  yek ^10r^02e^15tne ruoy yortsed",
    "^15destroy your en^02t^10e^15r key  yek r^10e^02t^15ne ruoy yortsed",
    "^15destroy your e^02n^10t^15er key  yek re^10t^02n^15e ruoy yortsed",
    "^15destroy your ^02e^10n^15ter key  yek ret^10n^02e ^15ruoy yortsed",
    "^15destroy you^02r ^10e^15nter key  yek retn^10e ^02r^15uoy yortsed",
    "^15destroy yo^02u^10r^15 enter key  yek retne ^10r^02u^15oy yortsed",
    "^15destroy y^02o^10u^15r enter key  yek retne r^10u^02o^15y yortsed",
    "^15destroy ^02y^10o^15ur enter key  yek retne ru^10o^02y^15 yortsed",
    "^15destro^02y ^10y^15our enter key  yek retne ruo^10y ^02y^15ortsed",
    "^15destr^02o^10y^15 your enter key  yek retne ruoy ^10y^02o^15rtsed",
    "^15dest^02r^10o^15y your enter key  yek retne ruoy y^10o^02r^15tsed",
    "^15des^02t^10r^15oy your enter key  yek retne ruoy yo^10r^02t^15sed",
    "^15de^02s^10t^15roy your enter key  yek retne ruoy yor^10t^02s^15ed",
    "^15d^02e^10s^15troy your enter key  yek retne ruoy yort^10s^02e^15d",
    "^15destroy your enter key  yek retne ruoy yortsed",
};

// The 37 frames ask for 37 * 50 = 1850 ms a sweep, about how long a key pressed at its start goes
// unnoticed.
constexpr int frame_ms = 50;

}  // namespace

void key_prompt()
{
    console_set_cursor_shape(0x26, 7);
    console_goto(16, 24);
    console_set_foreground(15);
    // The line end takes the cursor to row 25, the last one, so nothing scrolls; one row lower it
    // would push the screen up.
    console_write_line(plain_line);
    do {
        // The keyboard is looked at only after the whole sweep.
        for (CodedText frame : frames) {
            // Each frame paints over the one before; without this the text would run on from
            // column 62.
            console_goto(16, 24);
            write_coded(frame);
            console_delay(frame_ms);
        }
    } while (!console_key_waiting());
    // Not reached when a Ctrl-Break ends the program from a write in the loop;
    // restore_screen_for_exit then brings a hidden cursor back with the same 5 and 6.
    console_set_cursor_shape(5, 6);
}
