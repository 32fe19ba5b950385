/*
 * Shows a title screen, then a two-entry menu that leads to the application form or to a rejection
 * screen, and ends the program through console_end. run_menu reads the keys and changes
 * menu_selection, draw_menu shows that choice, and menu_done, set by Esc or by the form, ends the
 * loop. A new screen is drawn between a fade out and a fade in, so its drawing is not seen.
 */
#include "app/program_sequence.h"

#include "app/application_form.h"
#include "console/pc_keyboard.h"
#include "console/text_console.h"
#include "effects/coded_text.h"
#include "effects/key_prompt.h"
#include "effects/palette_fades.h"
#include "effects/screen_images.h"

std::int16_t menu_selection = 1;
bool menu_done = false;
std::uint8_t last_key = 0;

namespace {

constexpr CodedText menu_heading = "    ^15s^09e^01lect style of askee binzi^09t^15z!";
constexpr std::string_view new_school_entry = " nEWsKEWl aSKeE ";
constexpr std::string_view old_school_entry = " oLDsKEWl aSKeE ";

void show_title_screen()
{
    fade_out(40);
    console_clear();
    show_image(title_image);
    fade_in(10);
    key_prompt();
    console_read_line();  // the key that ended the prompt starts this line
}

void write_entry(int row, std::string_view entry, bool highlighted)
{
    console_goto(31, row);
    console_set_foreground(highlighted ? 9 : 15);
    console_set_background(highlighted ? 1 : 0);
    console_write_line(entry);
}

}  // namespace

void draw_menu()
{
    console_goto(20, 5);
    write_coded_line(menu_heading);
    if (menu_selection == 1) {
        write_entry(10, new_school_entry, true);
        write_entry(11, old_school_entry, false);
    } else if (menu_selection == 2) {
        write_entry(10, new_school_entry, false);
        write_entry(11, old_school_entry, true);
        // The highlighted entry was written last and left the background at 1, so it goes back to
        // 0 before the heading is written again. In the other branch the last entry already left
        // it at 0.
        console_goto(20, 5);
        console_set_background(0);
        write_coded_line(menu_heading);
    }
}

void run_menu()
{
    while (!menu_done) {
        last_key = console_read_key();
        if (last_key == code::enter) {
            if (menu_selection == 1)
                run_application_form();
            else if (menu_selection == 2)
                reject_old_school();
        } else if (last_key == code::esc) {
            menu_done = true;
        } else if (last_key == 0) {
            // A code of 0 announces an extended key, whose scan code comes with the next read.
            // Without that read the scan code would be taken for an ordinary key on the next pass.
            last_key = console_read_key();
            if (last_key == scan::up || last_key == scan::down) {
                // With two entries, up and down do the same: 1 becomes 2 and 2 becomes 1.
                menu_selection = static_cast<std::int16_t>(menu_selection == 1 ? 2 : 1);
                draw_menu();
            }
        }
    }
}

void reject_old_school()
{
    fade_out(40);
    console_clear();
    write_coded_line("^15s^09o^01rry bitz, vaq doesnt adcept old skewl ascii artis^09t^15s.");
    write_coded_line("^15y^09o^01ur ass is just going tew have tew find another gRe^09w^15P");
    write_coded_line("^15 -VaQ");
    fade_in(40);
    key_prompt();
    console_end(0);
}

void run_program()
{
    show_title_screen();
    fade_out(40);
    console_clear();
    menu_done = false;
    menu_selection = 1;
    draw_menu();
    fade_in(40);
    run_menu();
    console_end(0);
}
