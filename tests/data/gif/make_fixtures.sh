#!/bin/sh
# Rebuilds the GIF fixtures with ImageMagick and netpbm from small PPM
# sources (kept beside them as the expected pixels).
set -e
cd "$(dirname "$0")"
python3 - <<'PY'
def ppm(name, w, h, px):
    open(name, "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(v for p in px for v in p))
two = [(200, 10, 10), (10, 10, 200)]
ppm("c2.ppm", 8, 5, [two[(x * y + x) % 2] for y in range(5) for x in range(8)])
sixteen = [(i * 16, 255 - i * 16, (i * 53) % 256) for i in range(16)]
ppm("c16.ppm", 9, 7, [sixteen[(x + 3 * y) % 16] for y in range(7) for x in range(9)])
ppm("c256.ppm", 16, 16, [(x * 16, y * 16, (x ^ y) * 16 + 5) for y in range(16) for x in range(16)])
ppm("small.ppm", 4, 3, [two[(x + y) % 2] for y in range(3) for x in range(4)])
ppm("second.ppm", 10, 8, [(0, 255, 0)] * 80)
PY
pamtogif c2.ppm > c2.gif 2>/dev/null
convert c16.ppm c16.gif
convert c256.ppm c256.gif
convert c16.ppm -interlace GIF interlaced.gif
pamtogif -interlace c256.ppm > interlaced256.gif 2>/dev/null
convert c16.ppm -transparent "rgb(48,207,159)" transparent.gif
# First frame 4x3 at (2,1) on a 10x8 screen, then a full green frame.
convert -dispose none -page 10x8+2+1 small.ppm -page 10x8+0+0 second.ppm partial.gif
convert c16.ppm second.ppm -resize 9x7! frames.gif
