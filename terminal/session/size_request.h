// A terminal too small for the screen is asked to grow to it (CSI 8 ; rows ;
// columns t, which VTE, konsole, mlterm, urxvt and an xterm that allows
// window operations take), keeping what it has beyond the screen; the
// terminal that took it is given its size back at every end, as long as it
// still has the size it was asked for: a size the user chose since is
// theirs. A terminal that cannot grow (a tmux pane, a full-screen console, a
// window at the display's edge) keeps its size and shows the size notice.
// Pure: the device sends the request and hands in each size it learns.
#pragma once

#include <optional>

#include "terminal/session/terminal_size.h"

struct SizeRequest {
    TerminalSize found{};  // the size when it was asked
    TerminalSize asked{};  // 0 by 0 while nothing is asked
    bool granted = false;  // the terminal has the size it was asked for
};

// The size to ask a terminal of this size for; none where the screen fits.
std::optional<TerminalSize> size_to_ask_for(TerminalSize size);
// The request for a terminal of this size: nothing asked where the screen
// fits.
SizeRequest size_request_for(TerminalSize size);
// The terminal's size has changed (or was read again).
void note_terminal_size(SizeRequest& request, TerminalSize size);
// The size to give the terminal back at the end; none where nothing is to
// be given back.
std::optional<TerminalSize> size_to_give_back(const SizeRequest& request);
// Asked, and the terminal is still smaller than it was asked to become.
bool awaits_size(const SizeRequest& request, TerminalSize size);
