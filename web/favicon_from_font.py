#!/usr/bin/env python3
"""Draws the page's icon from the installed PC console font: "vQ" in the
program's own colours, white and light blue on black, each glyph's pixels
doubled, a 32x32 PNG.

    favicon_from_font.py FONT.psf[.gz] OUTPUT.png

The font is read and checked as font_to_source.py reads it. Run at build
time; no glyph is kept in the source tree.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from font_to_source import GLYPH_ROWS, glyph_rows, read_font  # noqa: E402

# The text colours 15 and 9 and the black of 0, as the DAC puts them out.
WHITE, LIGHT_BLUE, BLACK = (255, 255, 255), (85, 85, 255), (0, 0, 0)
LETTERS = [("v", WHITE), ("Q", LIGHT_BLUE)]
SCALE = 2


def picture(rows):
    """The icon's pixel rows, each a list of RGB triples."""
    lines = []
    for row in range(GLYPH_ROWS):
        line = []
        for letter, colour in LETTERS:
            bits = rows[ord(letter) * GLYPH_ROWS + row]
            for x in range(8):
                line += [colour if bits >> (7 - x) & 1 else BLACK] * SCALE
        lines += [line] * SCALE
    return lines


def png(lines):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    height, width = len(lines), len(lines[0])
    raw = b"".join(b"\0" + bytes(value for pixel in line for value in pixel) for line in lines)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.strip().splitlines()[4].strip(), file=sys.stderr)
        return 2
    font_path, output_path = arguments
    try:
        rows = glyph_rows(read_font(font_path))
    except (OSError, ValueError) as problem:
        print(f"favicon_from_font.py: {font_path}: {problem}", file=sys.stderr)
        return 1
    with open(output_path, "wb") as output:
        output.write(png(picture(rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
