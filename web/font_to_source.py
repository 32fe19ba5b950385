#!/usr/bin/env python3
"""Turns an installed PC console font into the C++ source of the page's glyphs.

    font_to_source.py FONT.psf[.gz] OUTPUT.cpp

The font must be a PSF1 font of 8x16 glyphs with a Unicode table, and in
code page 437 order: every code from 1 to 255 must list the character code
page 437 shows there, so that a font in another order (or one that does not
say) is refused here rather than drawn wrong. Run at build time; the glyphs are never kept in the
source tree.
"""
import gzip
import sys

PSF1_MAGIC = b"\x36\x04"
MODE_512_GLYPHS = 0x01
MODE_UNICODE_TABLE = 0x02
GLYPH_ROWS = 16
CODES = 256

# The pictures of codes 1 to 31 and 127; the other codes are Python's cp437.
CONTROL_PICTURES = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
HOUSE = "⌂"


def cp437_character(code):
    if 1 <= code <= 31:
        return CONTROL_PICTURES[code - 1]
    if code == 127:
        return HOUSE
    return bytes([code]).decode("cp437")


def read_font(path):
    with open(path, "rb") as file:
        data = file.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    return data


def unicode_lists(table, glyph_count):
    """The characters each glyph stands for, from a PSF1 Unicode table."""
    lists = []
    at = 0
    for _ in range(glyph_count):
        characters = []
        in_sequence = False
        while True:
            if at + 2 > len(table):
                raise ValueError("the Unicode table ends early")
            value = int.from_bytes(table[at:at + 2], "little")
            at += 2
            if value == 0xFFFF:
                break
            if value == 0xFFFE:
                in_sequence = True  # sequences of combining characters follow
            elif not in_sequence:
                characters.append(chr(value))
        lists.append(characters)
    return lists


def glyph_rows(data):
    if data[:2] != PSF1_MAGIC:
        raise ValueError("not a PSF1 font")
    mode, height = data[2], data[3]
    if height != GLYPH_ROWS:
        raise ValueError(f"glyphs are {height} rows high, not {GLYPH_ROWS}")
    count = 512 if mode & MODE_512_GLYPHS else 256
    end = 4 + count * height
    if len(data) < end:
        raise ValueError("the font ends inside its glyphs")
    if not mode & MODE_UNICODE_TABLE:
        raise ValueError("no Unicode table to tell the order of its glyphs by")
    lists = unicode_lists(data[end:], count)
    wrong = [code for code in range(1, CODES) if cp437_character(code) not in lists[code]]
    if wrong:
        raise ValueError("not in code page 437 order: codes " + " ".join(f"{c:02X}h" for c in wrong[:8]))
    return data[4:4 + CODES * height]


def source_text(rows, font_path):
    lines = [
        f"// Generated at build time from {font_path} by web/font_to_source.py.",
        '#include "web/pc_font.h"',
        "",
        "const PcFont pc_font = {{",
    ]
    for code in range(CODES):
        glyph = rows[code * GLYPH_ROWS:(code + 1) * GLYPH_ROWS]
        lines.append("    " + ", ".join(f"0x{row:02x}" for row in glyph) + f",  // {code:02X}h")
    lines.append("}};")
    return "\n".join(lines) + "\n"


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    font_path, output_path = arguments
    try:
        rows = glyph_rows(read_font(font_path))
    except (OSError, ValueError) as problem:
        print(f"font_to_source.py: {font_path}: {problem}", file=sys.stderr)
        return 1
    with open(output_path, "w", encoding="utf-8") as output:
        output.write(source_text(rows, font_path))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
