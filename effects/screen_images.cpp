/*
 * Builds two constant screens of character and attribute byte pairs from their pictures and masks,
 * and copies a chosen one over the console's cells.
 */
#include "effects/screen_images.h"

#include <algorithm>

#include "effects/screen_art/form_art.h"
#include "effects/screen_art/screen_art.h"
#include "effects/screen_art/title_art.h"

// Both pictures are converted while compiling; a malformed one stops the build.
const ScreenImage title_image = screen_art::make_screen_image(screen_art::title_picture, screen_art::title_mask,
                                                              U"½¼░▒─²");
// Only ² is allowed above ASCII here: a ░ in this picture would stop the build, although the glyph
// table has a code for it.
const ScreenImage form_image = screen_art::make_screen_image(screen_art::form_picture, screen_art::form_mask, U"²");

// The picture is recognised by its address, not its contents, so a copy of title_image is marked
// Picture::none.
void show_image(const ScreenImage& image)
{
    std::copy(image.begin(), image.end(), console_cells.begin());
    console_mark_picture(&image == &title_image  ? Picture::title
                         : &image == &form_image ? Picture::form
                                                 : Picture::none);
}
