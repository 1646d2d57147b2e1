#!/usr/bin/env python3
"""Draws the window's glyphs and the application icon as 16-colour PNG files.

Each picture is a 16 x 16 grid of letters, one per pixel, from the classic 16-colour palette. Magenta is
the background and is written as transparent. The icon is also written at 32, 48, 64, 128 and 256 pixels,
each pixel scaled up. Run it in this folder after changing a picture; the PNG files are kept in the
repository. vindra.svg is the same icon drawn by hand; keep it in step with ICON.
"""

import struct
import zlib

PALETTE = {  # letter: (index, rgb)
    "K": (0, (0, 0, 0)),
    "M": (1, (128, 0, 0)),
    "G": (2, (0, 128, 0)),
    "O": (3, (128, 128, 0)),
    "N": (4, (0, 0, 128)),
    "P": (5, (128, 0, 128)),
    "T": (6, (0, 128, 128)),
    "S": (7, (192, 192, 192)),
    "D": (8, (128, 128, 128)),
    "R": (9, (255, 0, 0)),
    "L": (10, (0, 255, 0)),
    "Y": (11, (255, 255, 0)),
    "B": (12, (0, 0, 255)),
    ".": (13, (255, 0, 255)),  # the background, transparent
    "A": (14, (0, 255, 255)),
    "W": (15, (255, 255, 255)),
}

FOLDER = """
................
................
.KKKKK..........
KOYYYOK.........
KOYYYYKKKKKKK...
KOYYYYYYYYYYOK..
KOYYKKKKKKKKKKKK
KOYKYYYYYYYYYYYK
KOYKYYYYYYYYYYK.
KOKYYYYYYYYYYYK.
KOKYYYYYYYYYYK..
KKYYYYYYYYYYYK..
KKKKKKKKKKKKKK..
................
................
................
"""

DISKETTE = """
................
.KKKKKKKKKKKKKK.
.KNNWWWWWWWWNNK.
.KNNWDDDDDDWNNK.
.KNNWWWWWWWWNNK.
.KNNWDDDDDWWNNK.
.KNNWWWWWWWWNNK.
.KNNNNNNNNNNNNK.
.KNNNNNNNNNNNNK.
.KNNSSSSSSSSNNK.
.KNNSSKKSSSSNNK.
.KNNSSKKSSSSNNK.
.KNNSSKKSSSSNNK.
..KNSSSSSSSSNNK.
...KKKKKKKKKKKK.
................
"""

ICON = """
................
..KKKKKKKKKK....
..KWWWWWWWWKK...
..KWNNNNWWBKWK..
..KWWWWWWWWKKKK.
..KWNNNNNWWBBWK.
..KWWWWWWWWWWWK.
..KWNNNWWWWBBWK.
..KWWWWWWWWWWWK.
..KWNNNNNNWWBWK.
..KWWWWWWWWWWWK.
..KWSSSSSSSSSWK.
..KWNNNNWWWBBWK.
..KWWWWWWWWWWWK.
..KKKKKKKKKKKKK.
................
"""


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, picture, scale=1):
    rows = [line for line in picture.strip().splitlines()]
    assert len(rows) == 16 and all(len(row) == 16 for row in rows), path
    size = 16 * scale
    raw = bytearray()
    for row in rows:
        indices = [PALETTE[c][0] for c in row for _ in range(scale)]
        packed = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2))
        for _ in range(scale):
            raw += b"\x00" + packed
    colours = sorted(PALETTE.values())
    plte = b"".join(bytes(rgb) for _, rgb in colours)
    trns = bytes(0 if rgb == (255, 0, 255) else 255 for _, rgb in colours)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0))
    png += chunk(b"PLTE", plte)
    png += chunk(b"tRNS", trns)
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


write_png("folder.png", FOLDER)
write_png("diskette.png", DISKETTE)
for scale in (1, 2, 3, 4, 8, 16):
    write_png(f"vindra-{16 * scale}.png", ICON, scale)
