// Where the program keeps the application it writes. The device says so at
// its start, before the program runs; unset, it is the one file vaqapp.app
// in the current folder, replaced by each completed application. A board's
// door gives a folder instead: there each application is a file of its own,
// named by the caller's node, the time and the caller's handle, so that
// applicants on several nodes at once never replace each other's.
#pragma once

#include <string>

struct ApplicationPlace {
    std::string folder;  // empty: vaqapp.app in the current folder
    int node = 0;        // the board's node the caller is on; 0: not known
    // The caller's name on the board, as the board gave it: made safe for a
    // file name where it becomes one.
    std::string handle;
};

void console_set_application_place(const ApplicationPlace& place);
const ApplicationPlace& console_application_place();
