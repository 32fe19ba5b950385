// The two full-screen pictures, shown whole while the screen is faded out.
#pragma once

#include "console/text_console.h"

// The pillar scene behind the title screen.
extern const ScreenImage title_image;
// The group's logo above the frame the application form writes into.
extern const ScreenImage form_image;

// Copies the picture into the screen's cells and tells the console which of
// the two they hold now (cells of any other image are marked as neither);
// cursor and attribute stay.
void show_image(const ScreenImage& image);
