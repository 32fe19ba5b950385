// vaqapp.app: the application record as 15 lines of text, each ended by
// 13, 10, in the current directory; or, where the device has given a
// folder of applications (console/application_place.h), a file of its own
// in that folder for each application.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

inline constexpr const char* application_file_name = "vaqapp.app";

// Replaces any earlier vaqapp.app, or adds a new file to the folder of
// applications, and has the bytes on the disk before it returns. A failure
// ends the program with the runtime error line, and leaves the application
// that was there before as it was.
void write_application_file();

// The name of an application in a folder of applications: the node (when
// known), the time in UTC to the second and the handle (when there is one)
// as a file name may hold them, then "-2", "-3"... for the second and later
// attempts while a name is taken. For example
// "vaqapp-node3-20270105T043012Z-quorbelix.app".
std::string folder_application_name(int node, std::string_view handle, std::time_t when, int attempt);
// A text from outside as a part of a file name: ASCII letters, digits, "-"
// and "_" as they are, "." too but not first, everything else (a path's
// separators, blanks, control bytes, bytes of other characters) as "_", and
// at most 32 of them.
std::string file_name_part(std::string_view text);
