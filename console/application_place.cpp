/*
 * Keeps one program-wide copy; setting it again changes what references already handed out show.
 */
#include "console/application_place.h"

namespace {

ApplicationPlace application_place{};

}  // namespace

void console_set_application_place(const ApplicationPlace& place)
{
    application_place = place;
}

const ApplicationPlace& console_application_place()
{
    return application_place;
}
