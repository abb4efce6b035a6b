#!/usr/bin/env python3
"""Draws the tool's icons and the wizard's scanner picture as ICO and BMP files."""
import struct

def ico(name, px):  # px: 32x32 rows of (r, g, b, a)
    n = 32
    xor = b''.join(struct.pack('BBBB', b, g, r, a) for row in reversed(px) for (r, g, b, a) in row)
    andm = b''.join(bytes(4) for _ in range(n))
    bmi = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, len(xor) + len(andm), 0, 0, 0, 0)
    img = bmi + xor + andm
    head = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(img), 22)
    open(name, 'wb').write(head + img)

def bmp(name, px):
    h, w = len(px), len(px[0])
    stride = (w * 3 + 3) & ~3
    data = b''
    for row in reversed(px):
        line = b''.join(struct.pack('BBB', b, g, r) for (r, g, b) in row)
        data += line + bytes(stride - len(line))
    head = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    open(name, 'wb').write(head + info + data)

def canvas(w, h, c):
    return [[c] * w for _ in range(h)]

def rect(px, x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(len(px), y1)):
        for x in range(max(0, x0), min(len(px[0]), x1)):
            px[y][x] = c

def disc(px, cx, cy, r, c):
    for y in range(len(px)):
        for x in range(len(px[0])):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                px[y][x] = c

# 3x5 glyphs for the LED labels.
GLYPHS = {'R': ['110', '101', '110', '101', '101'], 'G': ['011', '100', '101', '101', '011'],
          'B': ['110', '101', '110', '101', '110'], '1': ['010', '110', '010', '010', '111'],
          '2': ['110', '001', '010', '100', '111'], '3': ['110', '001', '010', '001', '110'],
          '4': ['101', '101', '111', '001', '001'], '5': ['111', '100', '110', '001', '110'],
          '6': ['011', '100', '110', '101', '010']}

def text(px, x, y, s, c, scale=3):
    for ch in s:
        for gy, bits in enumerate(GLYPHS[ch]):
            for gx, bit in enumerate(bits):
                if bit == '1':
                    rect(px, x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, c)
        x += 4 * scale

CLEAR = (0, 0, 0, 0)
# The application icon: a scanner drawn in grey.
px = canvas(32, 32, CLEAR)
rect(px, 3, 14, 29, 26, (110, 110, 110, 255))
rect(px, 4, 15, 28, 22, (170, 170, 170, 255))
rect(px, 7, 6, 25, 14, (235, 235, 235, 255))
rect(px, 6, 26, 26, 28, (80, 80, 80, 255))
rect(px, 20, 23, 26, 25, (60, 200, 60, 255))
ico('app.ico', px)
# Sensor states: a red dot for a set bit, a white dot for a clear one.
for name, fill in (('bitset.ico', (220, 30, 30, 255)), ('bitclear.ico', (255, 255, 255, 255))):
    px = canvas(32, 32, CLEAR)
    disc(px, 15.5, 15.5, 11, (60, 60, 60, 255))
    disc(px, 15.5, 15.5, 9.5, fill)
    ico(name, px)
# The LED buttons: a square in the LED's colour with its letter and number.
for i, (letter, colour) in enumerate((('R', (220, 40, 40)), ('G', (40, 170, 60)), ('B', (40, 80, 220)),
                                      ('R', (220, 40, 40)), ('G', (40, 170, 60)), ('B', (40, 80, 220))), start=1):
    px = canvas(32, 32, CLEAR)
    rect(px, 2, 2, 30, 30, colour + (255,))
    text(px, 5, 8, letter + str(i), (255, 255, 255, 255))
    ico('led%d.ico' % i, px)
# The wizard's picture: a scanner with a sheet and a blue arrow on grey, and its mask.
W, H = 55, 54
grey = (192, 192, 192)
pic, mask = canvas(W, H, grey), canvas(W, H, (255, 255, 255))
def both(x0, y0, x1, y1, c):
    rect(pic, x0, y0, x1, y1, c)
    rect(mask, x0, y0, x1, y1, (0, 0, 0))
both(14, 4, 40, 30, (250, 250, 250))        # the sheet
for y in range(9, 27, 4):
    rect(pic, 18, y, 36, y + 1, (150, 150, 150))
both(4, 28, 51, 46, (96, 96, 104))           # the scanner's body
rect(pic, 6, 30, 49, 36, (150, 150, 160))
rect(pic, 8, 40, 22, 43, (40, 40, 40))
rect(pic, 42, 40, 47, 43, (60, 200, 60))
both(10, 46, 45, 50, (70, 70, 76))           # its foot
for k in range(7):                           # the blue arrow, pointing down at the slot
    rect(pic, 25 - k, 12 + k, 30 + k, 13 + k, (30, 60, 220))
rect(pic, 25, 4, 30, 12, (30, 60, 220))
# The picture is black wherever the mask is white, so SRCAND then SRCPAINT leaves the background.
for y in range(H):
    for x in range(W):
        if mask[y][x] == (255, 255, 255):
            pic[y][x] = (0, 0, 0)
bmp('scanner.bmp', pic)
bmp('scannermask.bmp', mask)
