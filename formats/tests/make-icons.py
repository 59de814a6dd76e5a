#!/usr/bin/env python3
"""Writes the icon files that the icon-stamping fixture programs carry in their resources.

Each image is a plain DIB icon image (header, palette when 8 bits, colour rows, mask rows) in
a colour of its own, so that a test can tell the images apart."""
import struct
import sys


def dib(size, bits, colour):
    rows = size
    xor_stride = ((size * bits + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    palette = b""
    if bits == 8:
        palette = b"".join(struct.pack("<BBBB", (i * 7) & 255, (i * 13) & 255, colour[2], 0) for i in range(256))
        pixels = bytes([(colour[0] + x) & 255 for x in range(size)]).ljust(xor_stride, b"\0") * rows
    else:
        row = b"".join(struct.pack("<BBBB", colour[0], colour[1], (colour[2] + x) & 255, 255) for x in range(size))
        pixels = row.ljust(xor_stride, b"\0") * rows
    mask = b"\0" * and_stride * rows
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, len(pixels) + len(mask), 0, 0,
                         256 if bits == 8 else 0, 0)
    return header + palette + pixels + mask


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, bits, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bits, len(data), offset + len(body))
        body += data
    return out + body


def write(path, specs):
    with open(path, "wb") as f:
        f.write(ico([(s, b, dib(s, b, c)) for s, b, c in specs]))


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    write(f"{folder}/program3.ico", [(16, 8, (10, 20, 30)), (32, 8, (40, 50, 60)), (48, 32, (70, 80, 90))])
    write(f"{folder}/other1.ico", [(24, 32, (200, 10, 10))])
    write(f"{folder}/other2.ico", [(16, 32, (10, 200, 10)), (32, 32, (10, 10, 200))])
