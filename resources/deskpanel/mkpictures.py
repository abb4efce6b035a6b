#!/usr/bin/env python3
"""Draws the panel program's icons and button patterns (run once; the
results are kept beside this script)."""
import struct


def ico(name, draw):
    n = 32
    px = [[(0, 0, 0, 0)] * n for _ in range(n)]
    draw(px, n)
    rows = b''
    for y in range(n - 1, -1, -1):
        rows += b''.join(struct.pack('BBBB', b, g, r, a) for (r, g, b, a) in px[y])
    # The AND mask marks the transparent pixels too: whoever draws the icon
    # without its alpha (a disabled button's greyed picture) sees its shape.
    mask = b''
    for y in range(n - 1, -1, -1):
        bits = 0
        for x in range(n):
            bits = bits << 1 | (px[y][x][3] == 0)
        mask += bits.to_bytes(n // 8, 'big')
    dib = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, len(rows) + len(mask), 0, 0, 0, 0) + rows + mask
    head = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(dib), 22)
    open(name + '.ico', 'wb').write(head + dib)


def bmp(name, a, b):
    n = 8
    rows = b''
    for y in range(n):
        row = b''.join(struct.pack('BBB', *(reversed(a if (x // 2 + y // 2) % 2 else b))) for x in range(n))
        rows += row
    head = struct.pack('<2sIHHI', b'BM', 54 + len(rows), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, n, n, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    open(name + '.bmp', 'wb').write(head + info + rows)


def fill(px, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px[y][x] = c


def frame(px, x0, y0, x1, y1, c):
    for x in range(x0, x1 + 1):
        px[y0][x] = px[y1][x] = c
    for y in range(y0, y1 + 1):
        px[y][x0] = px[y][x1] = c


def triangle(px, c):
    for y in range(7, 26):
        half = min(y - 7, 25 - y)
        for x in range(10, 10 + half + 1):
            px[y][x] = c


def disc(px, cx, cy, r, c, hole=0):
    for y in range(32):
        for x in range(32):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if hole * hole <= d <= r * r:
                px[y][x] = c


DARK = (48, 48, 48, 255)
GREY = (208, 208, 208, 255)
WHITE = (255, 255, 255, 255)


def scanner(px, n):
    fill(px, 3, 12, 28, 26, GREY)
    frame(px, 3, 12, 28, 26, DARK)
    fill(px, 7, 6, 24, 11, (48, 112, 208, 255))
    disc(px, 23, 20, 2, (64, 192, 64, 255))


def noscanner(px, n):
    scanner(px, n)
    for i in range(4, 29):
        for d in (-1, 0, 1):
            px[i][min(31, max(0, i + d))] = (208, 32, 32, 255)
            px[i][min(31, max(0, 31 - i + d))] = (208, 32, 32, 255)


ico('scanner', scanner)
ico('noscanner', noscanner)
ico('stop', lambda px, n: fill(px, 9, 9, 23, 23, WHITE))
ico('reset', lambda px, n: disc(px, 16, 16, 9, (64, 64, 0, 255), hole=6))
ico('startlit', lambda px, n: triangle(px, (32, 255, 32, 255)))
ico('startunlit', lambda px, n: triangle(px, (80, 112, 80, 255)))
ico('separator', lambda px, n: (fill(px, 8, 4, 24, 28, WHITE), frame(px, 8, 4, 24, 28, DARK), fill(px, 8, 14, 24, 17, DARK)))
ico('countonly', lambda px, n: (fill(px, 6, 6, 26, 26, WHITE), frame(px, 6, 6, 26, 26, DARK),
                                [fill(px, 10 + 4 * i, 10, 11 + 4 * i, 22, DARK) for i in range(4)]))
ico('prescan', lambda px, n: (fill(px, 5, 5, 27, 27, WHITE), frame(px, 5, 5, 27, 27, DARK),
                              fill(px, 9, 9, 23, 23, (48, 112, 208, 255))))
bmp('start', (0, 160, 0), (0, 192, 0))
bmp('stop', (160, 0, 0), (192, 0, 0))
bmp('reset', (160, 160, 0), (192, 192, 0))
