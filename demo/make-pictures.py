#!/usr/bin/env python3
"""Writes the small GIF pictures of the demo site (demo/site).

The pictures are checked in; run this again only to change them. Each is a
GIF89a with a four-colour palette, LZW-coded with a clear code after every
second pixel, so that the code width never grows and any decoder reads it.
"""
import os
import struct
import sys

SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")


def lzw_codes(pixels):
    clear, end = 4, 5
    codes = []
    for i, p in enumerate(pixels):
        if i % 2 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    return codes


def pack(codes, width=3):
    out, acc, bits = bytearray(), 0, 0
    for c in codes:
        acc |= c << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif(width, height, palette, pixel):
    pixels = [pixel(x, y) for y in range(height) for x in range(width)]
    data = pack(lzw_codes(pixels))
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255]
                      for i in range(0, len(data), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0)
            + b"".join(bytes(c) for c in palette)
            + b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
            + b"\x02" + blocks + b"\x00" + b"\x3b")


def frame(fill, border):
    return lambda w, h: (lambda x, y: border if x in (0, w - 1) or y in (0, h - 1) else fill)


PALETTE = [(0, 0, 170), (255, 255, 85), (255, 255, 255), (170, 0, 0)]
PICTURES = {
    "img/logo.gif": (32, 16, lambda x, y: 1 if 5 <= y <= 10 and 3 <= x <= 28 else 0),
    "img/paper.gif": (8, 8, lambda x, y: 2 if (x + y) % 4 else 1),
    "docs/diagram.gif": (24, 16, lambda x, y: 3 if x == y or x == 23 - y else 2),
    "gallery/red.gif": (16, 16, frame(3, 2)(16, 16)),
    "gallery/yellow.gif": (16, 16, frame(1, 2)(16, 16)),
    "gallery/blue.gif": (16, 16, frame(0, 2)(16, 16)),
    "private/secret.gif": (8, 8, lambda x, y: 3),
}


def main():
    for name, (w, h, pixel) in PICTURES.items():
        path = os.path.join(SITE, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(gif(w, h, PALETTE, pixel))
    return 0


if __name__ == "__main__":
    sys.exit(main())
