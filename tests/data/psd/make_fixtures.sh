#!/bin/sh
# Rebuilds the PSD fixtures with ImageMagick from small netpbm sources (kept
# beside them as the expected pixels).
set -e
cd "$(dirname "$0")"
cp ../gif/c16.ppm rgb.ppm
python3 -c "
open('grey.pgm','wb').write(b'P5\n7 5\n255\n'+bytes((x*37+y*11)%256 for y in range(5) for x in range(7)))"
convert rgb.ppm -compress none rgb_raw.psd
convert rgb.ppm -compress RLE rgb_rle.psd
convert grey.pgm -compress none grey_raw.psd
convert grey.pgm -compress RLE grey_rle.psd
convert rgb.ppm -type Palette -compress none indexed_raw.psd
convert rgb.ppm -type Palette -compress RLE indexed_rle.psd
# alpha 50% on every pixel
convert rgb.ppm -alpha set -channel A -evaluate set 50% +channel -compress RLE rgba_rle.psd
# refused: 16 bits per channel and CMYK
convert rgb.ppm -depth 16 -compress none rgb16.psd
convert rgb.ppm -colorspace CMYK -compress RLE cmyk.psd
