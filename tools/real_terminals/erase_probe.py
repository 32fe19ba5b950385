#!/usr/bin/env python3
"""Whether the terminal fills the cells it erases with the pen's background
(ED, EL, ECH): run by run.sh in vaqapp's place, as its VAQAPP argument, in
the `esc` scenario, whose `title` screenshot then shows what it drew:

   tools/real_terminals/run.sh TERMINAL esc 80x25 OUT tools/real_terminals/erase_probe.py
   tools/real_terminals/erase_probe.py --read OUT

On the Linux console in QEMU, where there is no Python, a shell script
draws the same (--shell writes it):

   tools/real_terminals/erase_probe.py --shell >PROBE && chmod +x PROBE
   tools/linux_console/run.py esc vga-text OUT PROBE
   tools/real_terminals/erase_probe.py --read OUT

Each way of erasing is tried in a pen of its own on rows of its own; cells
written with spaces in the same pen afterwards are the reference. --read
prints, for each, whether the erased cells show the reference's colour
(row 4 is left alone: the terminal's own background).
"""
import os
import sys
import termios
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# (name, pen, the erase, where the reference spaces go, an erased cell, a
# cell beyond the erase that must keep the terminal's own background or None)
TRIALS = [
    ("ED 1, 24-bit", "48;2;0;0;200", "\033[3;80H\033[1J", (76, 3), (10, 2), None),
    ("EL 0, 24-bit", "48;2;0;200;0", "\033[5;6H\033[K", (1, 5), (40, 5), None),
    ("ECH, 24-bit", "48;2;200;0;0", "\033[7;11H\033[20X", (1, 7), (20, 7), (40, 7)),
    ("EL 0, 256 colours", "48;5;208", "\033[9;6H\033[K", (1, 9), (40, 9), None),
    ("EL 0, 16 colours", "45", "\033[11;6H\033[K", (1, 11), (40, 11), None),
    ("ECH, 16 colours", "46", "\033[12;11H\033[20X", (1, 12), (20, 12), (40, 12)),
    ("ED 0, 24-bit", "48;2;200;200;0", "\033[14;1H\033[J", (1, 25), (40, 20), None),
]


def draw():
    out = "\033[m\033[H\033[2J\033[?25l"
    for _, pen, erase, (column, row), _, _ in TRIALS:
        out += f"\033[0;{pen}m{erase}\033[{row};{column}H     \033[m"
    return out


def run():
    fd = os.open("/dev/tty", os.O_RDWR)
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    try:
        os.write(fd, draw().encode())
        while b"\033" not in os.read(fd, 64):  # until Esc
            pass
    finally:
        os.write(fd, b"\033[m\033[?25h\033[H\033[2J")
        termios.tcsetattr(fd, termios.TCSAFLUSH, saved)


def shell():
    """The drawing as a busybox sh script, which ends at Enter."""
    escaped = "".join(f"\\{ord(c):03o}" if c == "\033" else c for c in draw())
    return f"#!/bin/sh\nprintf '{escaped}'\nread -r _\nprintf '\\033[m\\033[?25h\\033[H\\033[J'\n"


def read(out):
    import glob
    from screen_pictures import pixel, read_image, text_area
    area = text_area(read_image(sorted(glob.glob(f"{out}/swatch-before-*.png"))[0]))
    image = read_image(f"{out}/title.png")
    left, top, cell_w, cell_h = area

    def colour(cell):
        return pixel(image, int(left + (cell[0] - 0.5) * cell_w), int(top + (cell[1] - 0.5) * cell_h))

    own = colour((70, 4))  # a cell nothing touched
    for name, _, _, reference, erased, beyond in TRIALS:
        filled = colour(erased) == colour(reference)
        kept = beyond is None or colour(beyond) != colour(reference)
        if colour(reference) == own:
            verdict = "the pen's colour not shown at all"
        else:
            verdict = "pen's background" if filled and kept else "not the pen's background"
        print(f"{name}: {verdict} (erased {colour(erased)}, written {colour(reference)})")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--read":
        read(sys.argv[2])
    elif len(sys.argv) == 2 and sys.argv[1] == "--shell":
        print(shell(), end="")
    else:
        run()
