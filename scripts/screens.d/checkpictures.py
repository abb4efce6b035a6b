#!/usr/bin/env python3
"""Checks pictures of windows: each must be a readable PNG of a sane size
that shows something (not one colour nearly everywhere). Prints one line per
fault and exits 1 when there is any.

    checkpictures.py PICTURE.png...
"""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, width = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8: pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"depth {depth}, colour type {colour}, interlace {interlace} not handled")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if width is None:
        raise ValueError("no header")
    if width == 0 or height == 0:
        return width, height, []
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1: (y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, [row[x:x + 3] for row in rows for x in range(0, stride, channels)]


def fault(path):
    try:
        width, height, shown = pixels(path)
    except (OSError, ValueError, zlib.error, struct.error) as e:
        return f"unreadable ({e})"
    if not (8 <= width <= 4096 and 8 <= height <= 4096):
        return f"size {width}x{height}"
    counts = {}
    for p in shown:
        counts[p] = counts.get(p, 0) + 1
    most = max(counts.values())
    if len(counts) < 3 or most > 0.995 * len(shown):
        return f"blank ({len(counts)} colours, {100 * most // len(shown)}% one colour)"
    return None


def main(paths):
    faults = 0
    for path in paths:
        why = fault(path)
        if why:
            print(f"{path}: {why}")
            faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
