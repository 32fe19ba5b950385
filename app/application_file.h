// vaqapp.app: the application record as 15 lines of text, each ended by
// 13, 10, in the current directory; or, where the device has given a
// folder of applications (console/application_place.h), a file of its own
// in that folder for each application.
#pragma once

inline constexpr const char* application_file_name = "vaqapp.app";

// Replaces any earlier vaqapp.app, or adds a new file to the folder of
// applications, and has the bytes on the disk before it returns. A failure
// ends the program with the runtime error line, and leaves the application
// that was there before as it was.
void write_application_file();
