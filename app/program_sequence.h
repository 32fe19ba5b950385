// The program's entry and its one loop: title screen, style menu, and the
// rejection screen for old-school artists.
#pragma once

#include <cstdint>

extern std::int16_t menu_selection;  // 1 new school, 2 old school
extern bool menu_done;               // true ends run_menu
extern std::uint8_t last_key;        // the key code run_menu read last

// The entry: title, menu, then the form or the rejection. Ends the program.
[[noreturn]] void run_program();

void draw_menu();
void run_menu();
[[noreturn]] void reject_old_school();
