// What a terminal too small for the screen shows in its place: a notice of
// the size needed and the size there is, and for a terminal a row short how
// to give it that row, word-wrapped to the terminal's width and cut to its
// height.
#pragma once

#include <string>
#include <vector>

std::string size_notice_text(int columns, int rows);
// The notice's lines as they fit a terminal of that size.
std::vector<std::string> size_notice_lines(int columns, int rows);
