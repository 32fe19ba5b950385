// Bytes sent to or from a terminal as a test shows them: the control bytes
// that matter there written out (\e, \a, \x18, \r, \n), the rest as they are.
#pragma once

#include <string>
#include <string_view>

std::string printable(std::string_view bytes);
