// Text that carries its colours inline: "^" and the two characters after it
// are a colour code (0..15 foreground, 16..23 background), every other
// character is shown.
#pragma once

#include <string_view>

using CodedText = std::string_view;

void write_coded(CodedText text);
// write_coded, then a line end.
void write_coded_line(CodedText text);

// The number the two characters of a code stand for; 0 where they do not
// form a number.
int coded_value(char first, char second);
