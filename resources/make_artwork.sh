#!/bin/sh
# Regenerates the cursors, toolbar glyphs and icon with ImageMagick.
set -e
cd "$(dirname "$0")"
IM="convert -background none"

# Open hand: palm, four fingers and a thumb; black outline on white.
hand() {
  $IM -size 32x32 xc:none -stroke black -strokewidth 1.5 -fill white \
    -draw "roundrectangle 8,13 24,28 5,5" \
    -draw "roundrectangle 8,6 11.5,18 1.8,1.8" \
    -draw "roundrectangle 12,3 15.5,17 1.8,1.8" \
    -draw "roundrectangle 16,4 19.5,17 1.8,1.8" \
    -draw "roundrectangle 20,7 23.5,18 1.8,1.8" \
    -draw "roundrectangle 3,14 9,18 2,2" \
    -stroke none -draw "rectangle 9,15 23,22" "$1"
}
# Closed hand: the fingers folded into knuckles.
fist() {
  $IM -size 32x32 xc:none -stroke black -strokewidth 1.5 -fill white \
    -draw "roundrectangle 8,12 24,27 5,5" \
    -draw "roundrectangle 8,9 11.5,15 1.8,1.8" \
    -draw "roundrectangle 12,8 15.5,15 1.8,1.8" \
    -draw "roundrectangle 16,8 19.5,15 1.8,1.8" \
    -draw "roundrectangle 20,9 23.5,15 1.8,1.8" \
    -draw "roundrectangle 5,15 10,19 2,2" \
    -stroke none -draw "rectangle 9,14 23,21" "$1"
}
# Magnifier with its lens centred on (14,14), a minus inside; "plus" adds the upright.
magnifier() {
  upright="line 14,14 14,14"
  [ "$2" = plus ] && upright="line 14,10 14,18"
  $IM -size 32x32 xc:none \
    -stroke black -strokewidth 5 -draw "line 20,20 28,28" \
    -stroke black -strokewidth 2 -fill "rgba(255,255,255,0.85)" -draw "circle 14,14 14,5" \
    -draw "line 10,14 18,14" -draw "$upright" "$1"
}

hand cursors/hand_grabber.png
fist cursors/hand_grabber_fist.png
magnifier cursors/zoom_in.png plus
magnifier cursors/zoom_out.png minus

# Toolbar glyphs, 24 x 24, dark slate on transparent.
C="#2b3a4a"
A="#1f6fb2"
$IM -size 24x24 xc:none -stroke "$C" -strokewidth 2 -fill none -draw "rectangle 5,7 18,16" \
  -stroke "$A" -strokewidth 2 \
  -draw "polyline 1,5 1,1 5,1" -draw "polyline 18,1 22,1 22,5" \
  -draw "polyline 1,18 1,22 5,22" -draw "polyline 18,22 22,22 22,18" glyphs/fit_view.png
$IM -size 24x24 xc:none -stroke "$C" -strokewidth 4 -draw "line 15,15 22,22" \
  -strokewidth 2 -fill white -draw "circle 10,10 10,2" \
  -stroke "$A" -strokewidth 2 -draw "line 6,10 14,10" -draw "line 10,6 10,14" glyphs/zoom_in.png
$IM -size 24x24 xc:none -stroke "$C" -strokewidth 4 -draw "line 15,15 22,22" \
  -strokewidth 2 -fill white -draw "circle 10,10 10,2" \
  -stroke "$A" -strokewidth 2 -draw "line 6,10 14,10" glyphs/zoom_out.png
$IM -size 24x24 xc:none -stroke "$C" -strokewidth 1.5 -fill none -draw "roundrectangle 1,3 22,20 2,2" \
  -stroke none -fill "$A" -font DejaVu-Sans-Bold -pointsize 11 -gravity center -annotate +0+0 "1:1" glyphs/original_size.png

# The corner button's arrows, 16 x 6.
$IM -size 16x6 xc:none -fill "$C" -draw "polygon 3,0 13,0 8,5" glyphs/more_settings_arrow_down.png
$IM -size 16x6 xc:none -fill "$C" -draw "polygon 3,5 13,5 8,0" glyphs/more_settings_arrow_up.png

# Program icon: ridges of a loop pattern inside a rounded tile.
ridges=""
for r in 6 11 16 21 26; do
  ridges="$ridges -draw \"arc $((32 - r)),$((36 - r)) $((32 + r)),$((36 + r)) 180,360\" -draw \"line $((32 - r)),36 $((32 - r)),$((36 + r / 2))\" -draw \"line $((32 + r)),36 $((32 + r)),$((36 + r / 2))\""
done
eval $IM -size 64x64 xc:none -fill "'#24476b'" -stroke none -draw "'roundrectangle 1,1 62,62 12,12'" \
  -fill none -stroke "'#e8eef4'" -strokewidth 2.5 $ridges icons/quorvel.png

# About page: the maker's logo (a "B" tile beside the name) and a WSQ file icon
# (a page with a folded corner, ridges and the letters WSQ).
$IM -size 150x48 xc:none -fill "#24476b" -stroke none -draw "roundrectangle 2,4 41,43 8,8" \
  -fill "#e8eef4" -font DejaVu-Sans-Bold -pointsize 28 -annotate +10+35 "B" \
  -fill "#24476b" -font DejaVu-Sans-Bold -pointsize 22 -annotate +48+33 "Brantel" icons/brantel_logo.png
$IM -size 48x48 xc:none -fill white -stroke "#2b3a4a" -strokewidth 1.5 \
  -draw "polygon 8,2 32,2 42,12 42,46 8,46" -fill "#c9d6e3" -draw "polygon 32,2 32,12 42,12" \
  -fill none -stroke "#8aa1b8" -strokewidth 1.2 \
  -draw "arc 13,10 37,30 180,360" -draw "arc 17,14 33,26 180,360" \
  -stroke none -fill "#1f6fb2" -font DejaVu-Sans-Bold -pointsize 12 -gravity south -annotate +0+5 "WSQ" icons/wsq.png

# Desktop icons: the SVGs are the sources, rendered with rsvg-convert (librsvg2-bin)
# because ImageMagick's own SVG renderer draws arcs wrongly.
for s in 16 22 24 32 48 64 128 256; do
  mkdir -p "icons/hicolor/${s}x${s}/apps" "icons/hicolor/${s}x${s}/mimetypes"
  rsvg-convert -w "$s" -h "$s" icons/quorvel.svg -o "icons/hicolor/${s}x${s}/apps/com.brantel.Quorvel.png"
  rsvg-convert -w "$s" -h "$s" icons/image-x-wsq.svg -o "icons/hicolor/${s}x${s}/mimetypes/image-x-wsq.png"
done
