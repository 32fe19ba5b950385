// How long the bytes still pending get to go when the terminal is handed
// back (at a stop, at the end, and from a fault's handler); then they are
// thrown away, and the few bytes of the reset get this long again.
#pragma once

inline constexpr int hand_back_grace_ms = 500;
inline constexpr int reset_grace_ms = 100;
