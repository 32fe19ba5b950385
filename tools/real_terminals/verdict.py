#!/usr/bin/env python3
"""The verdict on one run of run.sh, from what it left in its folder.

   verdict.py OUT [TITLE]

Compares the terminal before vaqapp and after it (and while it was stopped
by Ctrl-Z, where it was): the 16 swatch cells' pixel colours (inside.sh
draws them as blocks of 5 columns by 3 rows across the window), `stty -a`,
the terminal's own answers on its palette, cursor colour and shape, and the
cursor as drawn (its size in pixels, steady or blinking, over a series of
screenshots). Reads vaqapp's bytes to the terminal (strace's log): their
count, whether it ran in palette mode (OSC 4 sets beyond the probe), and
what it sent last for the palette, the cursor's shape and colour.
Also says the terminal's size as `stty` gave it, whether vaqapp wrote its
file, and whether the form's pictures show a cursor on the answer line.
Prints one line per finding and a last line `verdict: ...`.
"""
import glob
import os
import re
import sys

from screen_pictures import cursor_look, read_image, swatch_colours, text_area


def stty_settings(path):
    with open(path) as file:
        return file.read().split()


def query_lines(path):
    with open(path) as file:
        return dict(line.split(" ", 1) for line in file.read().splitlines() if " " in line)


def answer_line_cursor(out):
    """Whether the form's pictures show a cursor on the answer line: they
    differ only where the cursor is drawn (it blinks, or a typed space moved
    it a cell on)."""
    shots = sorted(glob.glob(f"{out}/form-cursor-*.png"))
    if not shots:
        return None
    if len({read_image(path)[2] for path in shots}) > 1:
        return "seen"
    return "NOT SEEN (the pictures of the answer line are all the same, the cursor moved a cell or not)"


def trace_bytes(path):
    """Every byte vaqapp wrote to the terminal, from strace -xx's log."""
    out = bytearray()
    with open(path) as file:
        for line in file:
            found = re.search(r'write\(\d+, "((?:\\x[0-9a-f]{2})*)"', line)
            if found:
                out += bytes.fromhex(found.group(1).replace("\\x", ""))
    return bytes(out)


def trace_findings(data):
    sets = re.findall(rb"\x1b\]4;(?:\d+;(?!\?)[^\x07\x1b;]+;?)+(?:\x07|\x1b\\)", data)
    resets = data.count(b"\x1b]104")
    shapes = re.findall(rb"\x1b\[(\d*) q", data)
    cursor_colours = re.findall(rb"\x1b\](?:12;[^\x07\x1b]*|112)(?:\x07|\x1b\\)", data)
    lines = [f"bytes to the terminal: {len(data)}",
             f"palette mode: {'yes' if len(sets) > 4 else 'no'} ({len(sets)} OSC 4 sets, {resets} OSC 104)"]
    lines.append("cursor shape sent: " + (", ".join(f"CSI {s.decode() or '0'} SP q" for s in shapes[-3:]) or "none"))
    lines.append("cursor colour sent: " + (", ".join(repr(c)[2:-1] for c in cursor_colours[-2:]) or "none"))
    lines.append(f"last bytes (escaped): {repr(data[-160:])[2:-1]}")
    return lines


def colour_text(rgb):
    return "#%02x%02x%02x" % rgb


def compare(out, before, after):
    """Lines saying what differs between the two moments, and whether all is equal."""
    lines, equal = [], True
    if os.path.exists(f"{out}/stty-{after}.txt"):
        old, new = stty_settings(f"{out}/stty-before.txt"), stty_settings(f"{out}/stty-{after}.txt")
        only_old, only_new = [s for s in old if s not in new], [s for s in new if s not in old]
        same = not only_old and not only_new
        lines.append(f"stty {before}/{after}: " + ("equal" if same else
                     f"DIFFERENT: {before}: {' '.join(only_old)}; {after}: {' '.join(only_new)}"))
        equal &= same
    shots_before, shots_after = f"{out}/swatch-before-6.png", f"{out}/swatch-{after}-6.png"
    if os.path.exists(shots_after):
        try:
            area = text_area(read_image(shots_before))
        except ValueError:
            return lines + [f"swatch: not found in {shots_before}"], False
        old, new = swatch_colours(shots_before, area), swatch_colours(shots_after, area)
        changed = [f"{n}:{colour_text(old[n])}->{colour_text(new[n])}" for n in range(16) if old[n] != new[n]]
        lines.append(f"swatch {before}/{after}: " + ("equal" if not changed else "DIFFERENT " + " ".join(changed)))
        equal &= not changed
        look_old, look_new = cursor_look(out, "swatch-before", area), cursor_look(out, f"swatch-{after}", area)
        same = look_old == look_new
        lines.append(f"cursor {before}: {look_old}; {after}: {look_new}" + ("" if same else "  DIFFERENT"))
        equal &= same
    if os.path.exists(f"{out}/query-{after}.txt"):
        old, new = query_lines(f"{out}/query-before.txt"), query_lines(f"{out}/query-{after}.txt")
        changed = [f"{key}: {old.get(key)} -> {new.get(key)}" for key in old if old.get(key) != new.get(key)]
        lines.append(f"answers {before}/{after}: " + ("equal" if not changed else "DIFFERENT: " + "; ".join(changed)))
        equal &= not changed
    return lines, equal


def main():
    out = sys.argv[1]
    title = sys.argv[2] if len(sys.argv) > 2 else os.path.basename(out)
    lines = [f"run: {title}"]
    exit_code = open(f"{out}/exit-code.txt").read().strip() if os.path.exists(f"{out}/exit-code.txt") else "none"
    lines.append(f"exit code: {exit_code}")
    if os.path.exists(f"{out}/stty-before.txt"):
        size = re.search(r"rows (\d+); columns (\d+)", open(f"{out}/stty-before.txt").read())
        lines.append(f"terminal size: {size.group(2)}x{size.group(1)}" if size else "terminal size: not said")
    application = f"{out}/run/vaqapp.app"
    lines.append("vaqapp.app: " + (f"{len(open(application, 'rb').read().splitlines())} lines"
                                   if os.path.exists(application) else "none"))
    if os.path.exists(f"{out}/query-before.txt"):
        answers = query_lines(f"{out}/query-before.txt")
        lines.append("terminal says: version " + answers.get("version", "?") + ", cursor shape " +
                     answers.get("cursor-shape", "?") + ", cursor colour " + answers.get("cursor-colour", "?"))
    cursor_seen = answer_line_cursor(out)
    if cursor_seen:
        lines.append(f"cursor on the answer line: {cursor_seen}")
    all_equal = True
    for after in ("stopped", "after"):
        found, equal = compare(out, "before", after)
        lines += found
        all_equal &= equal or not found
    if os.path.exists(f"{out}/vaqapp.trace"):
        lines += trace_findings(trace_bytes(f"{out}/vaqapp.trace"))
    if os.path.exists(f"{out}/rig-errors.txt"):
        lines.append("rig: " + open(f"{out}/rig-errors.txt").read().strip().replace("\n", "; "))
        all_equal = False
    lines.append("verdict: " + ("terminal given back as it was" if all_equal else "NOT as it was (see above)"))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
