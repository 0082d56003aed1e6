#!/bin/sh
# Rebuilds the JPEG 2000 fixtures with OpenJPEG's own encoder from small
# netpbm sources (kept beside them as the expected pixels).
set -e
cd "$(dirname "$0")"
python3 - <<'PY'
import struct
w, h = 13, 7
grey = bytes((x * 19 + y * 37) % 256 for y in range(h) for x in range(w))
open("grey8.pgm", "wb").write(b"P5\n%d %d\n255\n" % (w, h) + grey)
rgb = bytes(v for y in range(h) for x in range(w)
            for v in ((x * 20) % 256, (y * 40) % 256, (x * y * 7 + 3) % 256))
open("rgb8.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + rgb)
bits = bytes((x + y) % 2 for y in range(h) for x in range(w))
open("grey1.pgm", "wb").write(b"P5\n%d %d\n1\n" % (w, h) + bits)
deep = [(x * 5003 + y * 9001) % 65536 for y in range(h) for x in range(w)]
deep[0], deep[1] = 0, 65535
open("grey16.pgm", "wb").write(b"P5\n%d %d\n65535\n" % (w, h) + struct.pack(">%dH" % len(deep), *deep))
# raw planes for the subsampled (4:2:0) and signed inputs
open("sub420.raw", "wb").write(bytes(range(16 * 8)) + bytes(32) + bytes(32))
open("signed.raw", "wb").write(bytes((i * 3) % 256 for i in range(8 * 4)))
PY
opj_compress -n 3 -i grey8.pgm -o grey8.jp2 >/dev/null
opj_compress -n 3 -i grey8.pgm -o grey8.j2k >/dev/null && mv grey8.j2k grey8.jpc
opj_compress -n 3 -i rgb8.ppm -o rgb8.jp2 >/dev/null
opj_compress -n 3 -i rgb8.ppm -o rgb8.j2k >/dev/null && mv rgb8.j2k rgb8.jpc
# OpenJPEG reads a maxval-1 PGM at 8 bits; a 1-bit PNG keeps precision 1.
convert grey1.pgm -define png:bit-depth=1 -define png:color-type=0 grey1.png
opj_compress -n 3 -i grey1.png -o grey1.jp2 >/dev/null
opj_compress -n 3 -i grey16.pgm -o grey16.jp2 >/dev/null
opj_compress -n 3 -i sub420.raw -F 16,8,3,8,u@1x1:2x2:2x2 -o sub420.jp2 >/dev/null
opj_compress -n 3 -i signed.raw -F 8,4,1,8,s -o signed.j2k >/dev/null && mv signed.j2k signed.jpc
# The same RGB file labelled YCbCr: colr box enumerated colour space 18.
python3 - <<'PY'
d = bytearray(open("rgb8.jp2", "rb").read())
i = d.index(b"colr") + 4
assert d[i] == 1 and d[i + 3:i + 7] == (16).to_bytes(4, "big")
d[i + 3:i + 7] = (18).to_bytes(4, "big")
open("ycc.jp2", "wb").write(d)
PY
rm -f sub420.raw signed.raw grey1.png
