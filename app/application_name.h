// The names of the applications a folder of applications keeps, one file
// each, and how a text from outside (a board's handle) becomes a part of
// one.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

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
