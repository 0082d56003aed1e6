#!/usr/bin/env bash
# Regenerates the raster fixtures from the small source pictures beside this
# script, with ImageMagick (*_im.*) and netpbm (*_nb.*). Each fixture gets the
# pixels its own tool decodes from it as <fixture>.ppm, which the tests compare
# against. Sources: src.ppm (7x5, 12 colours), grey.pgm, bw.pbm (11x5), rgba.pam.
set -euo pipefail
cd "$(dirname "$0")"
out=fixtures
rm -rf "$out"
mkdir -p "$out"

im() { convert "$1" "${@:3}" "$2"; }
# -auto-orient: without it ImageMagick hands over a TGA's rows in file order.
im_expect() { convert "$1" -auto-orient "ppm:$1.ppm"; }

# TGA: uncompressed and run-length, 8/24/32 bits, colour-mapped, both row orders.
# ImageMagick 6 writes a bottom-up TGA without turning its rows over; -flip
# makes the file match its header (netpbm reads them the same way then).
bottom_up="-flip -orient BottomLeft"
im src.ppm $out/tga24_im.tga $bottom_up -compress None
im src.ppm $out/tga24rle_im.tga $bottom_up -compress RLE
im src.ppm $out/tga24top_im.tga -orient TopLeft -compress None
im grey.pgm $out/tga8grey_im.tga $bottom_up -compress None
im src.ppm $out/tga8map_im.tga $bottom_up -type Palette -compress None
im src.ppm $out/tga8maprle_im.tga $bottom_up -type Palette -compress RLE
im rgba.pam $out/tga32_im.tga $bottom_up -compress None
im rgba.pam $out/tga32rle_im.tga $bottom_up -compress RLE
for f in $out/tga*_im.tga; do im_expect "$f"; done
ppmtotga -rgb -norle src.ppm > $out/tga24_nb.tga
ppmtotga -rgb src.ppm > $out/tga24rle_nb.tga
ppmtotga -cmap -norle src.ppm > $out/tga8map_nb.tga
ppmtotga -cmap src.ppm > $out/tga8maprle_nb.tga
pamtotga -norle grey.pgm > $out/tga8grey_nb.tga
pamtotga -norle rgba.pam > $out/tga32_nb.tga
for f in $out/tga*_nb.tga; do tgatoppm "$f" > "$f.ppm"; done

# PCX: 1 bit, 4 x 1-bit planes, 8-bit palette, 3 x 8-bit planes.
im src.ppm $out/pcx8_im.pcx -type Palette
im src.ppm $out/pcx24_im.pcx -type TrueColor
im grey.pgm $out/pcx24grey_im.pcx
for f in $out/pcx*_im.pcx; do im_expect "$f"; done
ppmtopcx bw.pbm > $out/pcx1_nb.pcx
ppmtopcx src.ppm > $out/pcx4x1_nb.pcx
ppmtopcx -8bit src.ppm > $out/pcx8_nb.pcx
ppmtopcx -24bit src.ppm > $out/pcx24_nb.pcx
for f in $out/pcx*_nb.pcx; do pcxtoppm "$f" > "$f.ppm"; done

# SGI: verbatim and run-length, 1, 3 and 4 channels.
im src.ppm sgi:$out/sgi24_im.rgb -compress None
im src.ppm sgi:$out/sgi24rle_im.rgb -compress RLE
im grey.pgm sgi:$out/sgi8_im.rgb -compress None
im grey.pgm sgi:$out/sgi8rle_im.rgb -compress RLE
im rgba.pam sgi:$out/sgi32_im.rgb -compress None
im rgba.pam sgi:$out/sgi32rle_im.rgb -compress RLE
for f in $out/sgi*_im.rgb; do convert "sgi:$f" "ppm:$f.ppm"; done
pnmtosgi -verbatim src.ppm > $out/sgi24_nb.rgb
pnmtosgi -rle src.ppm > $out/sgi24rle_nb.rgb
pnmtosgi -rle grey.pgm > $out/sgi8rle_nb.rgb
for f in $out/sgi*_nb.rgb; do sgitopnm "$f" | ppmtoppm > "$f.ppm"; done

# ILBM: 8 bitplanes, ByteRun1; one with a transparent colour (masking 2).
ppmtoilbm -fixplanes 8 src.ppm > $out/ilbm8_nb.iff
ppmtoilbm -fixplanes 8 -transparent '#0000ff' src.ppm > $out/ilbm8tr_nb.iff
for f in $out/ilbm*_nb.iff; do ilbmtoppm "$f" > "$f.ppm"; done
