// The requests of an OSC 4 sequence as a terminal reads them: in
// "4;1;?;2;#ff0000" entry 1 is asked for and entry 2 set. Shared by the
// stand-ins for a terminal, the tests' and the bench's; only the 16 entries
// of the text colours count, the others are passed over.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

// each(entry, name) for each pair in turn; the name "?" asks for the entry.
template <typename EachRequest>
void for_each_palette_request(std::string_view command, EachRequest each)
{
    if (command.rfind("4;", 0) != 0)
        return;
    std::string_view rest = command.substr(2);
    while (!rest.empty()) {
        const std::size_t split = rest.find(';');
        if (split == std::string_view::npos)
            return;
        const int entry = std::atoi(std::string(rest.substr(0, split)).c_str());
        rest.remove_prefix(split + 1);
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view name = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (entry >= 0 && entry < 16)
            each(entry, name);
    }
}
