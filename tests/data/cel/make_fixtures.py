#!/usr/bin/env python3
# Hand-builds small Animator CEL, FLI and FLC files from their byte layouts,
# with the expected pictures as PPM files beside them.
import os
import struct

os.chdir(os.path.dirname(os.path.abspath(__file__)))


def ppm(name, w, h, rgb):
    open(name, "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(v for p in rgb for v in p))


# CEL still: 4 x 3, 6-bit palette, indices top row first.
w, h = 4, 3
pal6 = [(i % 64, (i * 2) % 64, 63 - i % 64) for i in range(256)]
idx = [(r * 4 + c) * 5 + 1 for r in range(h) for c in range(w)]
head = struct.pack("<HHHhhBBI16x", 0x9119, w, h, 0, 0, 8, 0, w * h)
open("still.cel", "wb").write(head + bytes(v for t in pal6 for v in t) + bytes(idx))
ppm("still.ppm", w, h, [tuple((v * 4) % 256 for v in pal6[i]) for i in idx])


def fli_header(magic, w, h, frames=1):
    return struct.pack("<IHHHHH", 0, magic, frames, w, h, 8).ljust(128, b"\0")


def chunk(ctype, subs, body_parts):
    body = b"".join(body_parts)
    return struct.pack("<IHH8x", 16 + len(body), ctype, subs) + body


def sub(stype, body):
    return struct.pack("<IH", 6 + len(body), stype) + body


# Animations are read under the .cel extension too.
# FLI 5 x 3: an unknown chunk to skip, then a frame with a 6-bit colour map
# (two packets) and a byte-run picture.
w, h = 5, 3
cmap = struct.pack("<H", 2) + bytes([0, 2, 63, 0, 0, 0, 63, 0]) + bytes([2, 1, 1, 2, 3])
rows = [
    bytes([0, 0xFD, 0, 1, 4, 0x02, 1]),  # copy 0 1 4, then 1 1
    bytes([0, 0x05, 4]),                 # 4 x5
    bytes([0, 0xFB, 1, 0, 1, 0, 1]),     # copy 1 0 1 0 1
]
brun = b"".join(rows)
if len(brun) % 2:
    brun += b"\0"  # pad byte
frame = chunk(0xF1FA, 2, [sub(11, cmap), sub(15, brun)])
skip = chunk(0x1234, 0, [b"ignored!"])
open("fli.cel", "wb").write(fli_header(0xAF11, w, h) + skip + frame)
colours = {0: (252, 0, 0), 1: (0, 252, 0), 4: (4, 8, 12)}
pic = [0, 1, 4, 1, 1] + [4] * 5 + [1, 0, 1, 0, 1]
ppm("fli.ppm", w, h, [colours[i] for i in pic])

# FLC 4 x 2: a prefix chunk, then a frame with an 8-bit colour map of 256
# entries (copy count 0) and an uncompressed picture.
w, h = 4, 2
pal8 = [(i, 255 - i, (i * 7) % 256) for i in range(256)]
cmap = struct.pack("<H", 1) + bytes([0, 0]) + bytes(v for t in pal8 for v in t)
pix = bytes([10, 20, 30, 40, 250, 251, 252, 253])
frame = chunk(0xF1FA, 2, [sub(4, cmap), sub(16, pix)])
prefix = chunk(0xF100, 0, [b"\0" * 4])
open("flc.cel", "wb").write(fli_header(0xAF12, w, h) + prefix + frame)
ppm("flc.ppm", w, h, [pal8[i] for i in pix])
