#!/usr/bin/env python3
"""What the terminal says of palette entry 1 after a set and after each way
of resetting it; run by run.sh in vaqapp's place, as its VAQAPP argument:

   tools/real_terminals/run.sh TERMINAL esc 80x25 OUT tools/real_terminals/palette_probe.py

Writes OUT/run/palette-probe.txt, a line per step: entry 1 as found; after
`OSC 4 ; 1 ; #ce0000` (in which form the terminal reports a colour set in 8
bits); after a bare `OSC 104` followed by `OSC 4` of the colour found (some
terminals drop the set that follows the reset); after the set and
`OSC 104 ; 1`. Each answer is asked with OSC 4 `?` and waited for until the
device attributes' answer.
"""
import os
import re
import termios
import tty

from terminal_query import read_until_attributes

QUERY = "\033]4;1;?\007\033[c"


def ask(fd, send):
    os.write(fd, (send + QUERY).encode())
    got = read_until_attributes(fd)
    answer = re.search(rb"\033\]4;1;([^\007\033]*)", got)
    return answer.group(1).decode() if answer else "no answer"


def main():
    fd = os.open("/dev/tty", os.O_RDWR)
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    try:
        found = ask(fd, "")
        lines = [f"as found: {found}",
                 "after OSC 4 #ce0000: " + ask(fd, "\033]4;1;#ce0000\007")]
        colour = found if found.startswith("rgb:") else "#cd0000"
        lines.append(f"after OSC 104, then OSC 4 {colour}: " + ask(fd, f"\033]104\007\033]4;1;{colour}\007"))
        lines.append("after OSC 4 #ce0000, then OSC 104;1: " + ask(fd, "\033]4;1;#ce0000\007\033]104;1\007"))
        os.write(fd, f"\033]104\007\033]4;1;{colour}\007".encode())
    finally:
        termios.tcsetattr(fd, termios.TCSAFLUSH, saved)
    with open("palette-probe.txt", "w") as file:
        file.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
