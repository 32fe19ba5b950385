#!/usr/bin/env python3
"""What the screenshots of inside.sh's swatch show (ImageMagick reads them).

The swatch: a ruler across row 1 in reverse video, the 16 palette entries
as blocks of 5 columns in rows 2 to 4, the cursor at row 6, column 14.
text_area finds the text area and its cells from it; swatch_colours reads
the 16 entries' colours; cursor_look says how the cursor is drawn in a
series of screenshots (block, underline or bar; steady or blinking).
Also used by the Linux console's rig, on QEMU's screendumps.
"""
import glob
import re
import subprocess

COLUMNS, ROWS = 80, 25


def read_image(path):
    """(width, height, rows of (r, g, b) pixels) of a PNG, through ImageMagick."""
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    width, height = int(fields.group(1)), int(fields.group(2))
    pixels = data[fields.end():]
    return width, height, pixels


def pixel(image, x, y):
    width, _, pixels = image
    at = 3 * (y * width + x)
    return tuple(pixels[at:at + 3])


def runs(image, y):
    """(start, length, colour) of each run of one colour along row Y."""
    width = image[0]
    found, start = [], 0
    for x in range(1, width + 1):
        if x == width or pixel(image, x, y) != pixel(image, start, y):
            found.append((start, x - start, pixel(image, start, y)))
            start = x
    return found


def text_area(image):
    """(left, top, cell width, cell height) of the terminal's text area, from
    inside.sh's swatch: the first pixel row crossed by a dozen runs of one
    width is the blocks' top; the reverse-video ruler sits right above it."""
    width, height, _ = image
    for y in range(height // 2):
        blocks = [run for run in runs(image, y) if run[1] >= 12]
        lengths = sorted(run[1] for run in blocks)
        if len(blocks) >= 12 and lengths[len(lengths) // 2] * 20 > width * 0.6:
            break
    else:
        raise ValueError("no swatch found")
    start, length, _ = blocks[len(blocks) // 2]
    probe = start + length // 2  # on the ruler, which may span less than the picture
    ruler = pixel(image, probe, y - 1)
    top = y - 1
    while top > 0 and pixel(image, probe, top - 1) == ruler:
        top -= 1
    middle = (top + y) // 2
    left = right = probe
    while left > 0 and pixel(image, left - 1, middle) == ruler:
        left -= 1
    while right < width - 1 and pixel(image, right + 1, middle) == ruler:
        right += 1
    return left, top, (right + 1 - left) / COLUMNS, y - top


def swatch_colours(path, area):
    """The 16 swatch cells' colours, at each block's centre."""
    image = read_image(path)
    left, top, cell_w, cell_h = area
    y = int(top + 2.5 * cell_h)
    return [pixel(image, int(left + (5 * n + 2.5) * cell_w), y) for n in range(16)]


def cursor_box(path, area):
    """The cursor as drawn at row 6, column 14 (1-based): (width, height,
    pixels lit) of what differs from the blank cells around it, or None."""
    image = read_image(path)
    left, top, cell_w, cell_h = area
    x0, x1 = int(left + cell_w * 12.5), int(left + cell_w * 16)
    y0, y1 = int(top + cell_h * 4.5), int(top + cell_h * 6.5)
    counts = {}
    for y in range(y0, y1):
        for x in range(x0, x1):
            colour = pixel(image, x, y)
            counts[colour] = counts.get(colour, 0) + 1
    background = max(counts, key=counts.get)
    lit = [(x, y) for y in range(y0, y1) for x in range(x0, x1) if pixel(image, x, y) != background]
    if not lit:
        return None
    xs, ys = [x for x, _ in lit], [y for _, y in lit]
    return (max(xs) - min(xs) + 1, max(ys) - min(ys) + 1, len(lit))


def cursor_look(out, name, area):
    """How the cursor looks in screenshot series NAME: shape and blinking."""
    boxes = [cursor_box(path, area) for path in sorted(glob.glob(f"{out}/{name}-*.png"))]
    if not boxes:
        return None
    shown = [box for box in boxes if box]
    if not shown:
        return "not seen"
    box_w, box_h, lit = shown[0]
    cell_w, cell_h = area[2], area[3]
    if box_h < 0.4 * cell_h:
        shape = "underline"
    elif box_w < 0.4 * cell_w:
        shape = "bar"
    else:
        shape = "block" if lit > 0.6 * box_w * box_h else "hollow block"
    blinking = len(shown) < len(boxes) or len(set(boxes)) > 1
    return f"{shape} {box_w}x{box_h}px, " + ("blinking" if blinking else "steady")
