/*
 * Works out what size to ask a too small terminal for, whether it was granted, and what to give
 * back at the end.
 */
#include "terminal/session/size_request.h"

#include <algorithm>

#include "console/console_frame.h"

std::optional<TerminalSize> size_to_ask_for(TerminalSize size)
{
    if (size.columns >= screen_columns && size.rows >= screen_rows)
        return std::nullopt;
    // A side already large enough is kept, so only the short one grows.
    return TerminalSize{std::max(size.columns, screen_columns), std::max(size.rows, screen_rows)};
}

SizeRequest size_request_for(TerminalSize size)
{
    SizeRequest request{};
    request.found = size;
    if (const std::optional<TerminalSize> asked = size_to_ask_for(size))
        request.asked = *asked;
    return request;
}

void note_terminal_size(SizeRequest& request, TerminalSize size)
{
    // Only the exact size counts, so a later resize to another size withdraws the give-back.
    request.granted = request.asked.columns > 0 && size == request.asked;
}

std::optional<TerminalSize> size_to_give_back(const SizeRequest& request)
{
    return request.granted ? std::optional<TerminalSize>(request.found) : std::nullopt;
}

bool awaits_size(const SizeRequest& request, TerminalSize size)
{
    // Outgrowing the asked size ends the wait too, though it is not a grant.
    return request.asked.columns > 0 && (size.columns < request.asked.columns || size.rows < request.asked.rows);
}
