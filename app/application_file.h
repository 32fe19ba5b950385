// vaqapp.app: the application record as 15 lines of text, each ended by
// 13, 10, in the current directory.
#pragma once

inline constexpr const char* application_file_name = "vaqapp.app";

// Replaces any earlier file. A failure ends the program with the runtime
// error line.
void write_application_file();
