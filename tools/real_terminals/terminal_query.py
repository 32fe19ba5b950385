#!/usr/bin/env python3
"""Asks the terminal this runs in what it says of itself, and prints it.

   terminal_query.py

Asks for the 16 palette entries (OSC 4), the cursor colour (OSC 12), the
cursor shape (DECRQSS for DECSCUSR) and the terminal's name (XTVERSION),
then the device attributes, whose answer says every other answer has come
(a terminal that does not know a question says nothing). Prints one line
per answer: `palette N rgb:RRRR/GGGG/BBBB`, `cursor-colour ...`,
`cursor-shape N` (DECSCUSR's number: 1/2 block, 3/4 underline, 5/6 bar,
odd ones blinking), `version TEXT`, or `no answer to ...`.
"""
import os
import re
import select
import sys
import termios
import time
import tty

QUESTIONS = "".join(f"\033]4;{n};?\007" for n in range(16)) + \
    "\033]12;?\007" + "\033P$q q\033\\" + "\033[>0q" + "\033[c"
TERMINATOR = "(?:\007|\033\\\\)"


def read_until_attributes(fd, timeout_s=1.5):
    """What the terminal sends until its answer to the device attributes,
    or until the time is up."""
    got = b""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], deadline - time.monotonic())
        if not ready:
            break
        got += os.read(fd, 4096)
        if re.search(rb"\033\[\?[0-9;]*c", got):
            break
    return got


def ask(fd, timeout_s=1.5):
    """Sends the questions and returns what came back until the answer to
    the device attributes, or until the time is up."""
    os.write(fd, QUESTIONS.encode())
    return read_until_attributes(fd, timeout_s).decode("latin-1")


def answers(text):
    """The lines to print for the answers in TEXT."""
    lines = []
    palette = dict(re.findall(r"\033\]4;(\d+);([^\007\033]*)" + TERMINATOR, text))
    for n in range(16):
        lines.append(f"palette {n} {palette.get(str(n), 'no answer')}")
    colour = re.search(r"\033\]12;([^\007\033]*)" + TERMINATOR, text)
    lines.append(f"cursor-colour {colour.group(1) if colour else 'no answer'}")
    shape = re.search(r"\033P1\$r(\d*) q" + TERMINATOR, text)
    lines.append(f"cursor-shape {shape.group(1) or '0' if shape else 'no answer'}")
    version = re.search(r"\033P>\|([^\033]*)" + TERMINATOR, text)
    lines.append(f"version {version.group(1) if version else 'no answer'}")
    lines.append("attributes " + ("answered" if re.search(r"\033\[\?[0-9;]*c", text) else "no answer"))
    return lines


def main():
    fd = os.open("/dev/tty", os.O_RDWR)
    saved = termios.tcgetattr(fd)
    try:
        tty.setraw(fd)
        text = ask(fd)
    finally:
        termios.tcsetattr(fd, termios.TCSAFLUSH, saved)
    print("\n".join(answers(text)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
