#!/usr/bin/env bash
# Draws the browser's own pictures into this folder: the splash, the about box's two pictures,
# the program icon and the hand cursor. The images are committed; run this again only to
# change their look.
set -euo pipefail
cd "$(dirname "$0")"
font=DejaVu-Sans-Bold

convert -size 400x240 gradient:'#fbfaf3-#c9c3a0' \
  -fill none -stroke '#7a7560' -draw 'rectangle 0,0 399,239' \
  -stroke none -fill '#2b3a1d' -font "$font" -pointsize 40 -gravity center -annotate +0-20 'Quillmarsh' \
  -fill '#5a5640' -font DejaVu-Sans -pointsize 14 -annotate +0+30 '1.1.22.1' \
  -type TrueColor BMP3:splash.bmp

convert -size 96x96 gradient:'#e8e3c8-#a9a27a' \
  -fill '#2b3a1d' -font "$font" -pointsize 64 -gravity center -annotate +0+0 'Q' \
  -type TrueColor BMP3:about_logo.bmp

convert -size 100x28 xc:'#ece9d8' \
  -fill '#5a5640' -font "$font" -pointsize 15 -gravity center -annotate +0+0 'Dovrane' \
  -type TrueColor BMP3:about_maker.bmp

convert -size 32x32 xc:none -fill '#2b3a1d' -draw 'roundrectangle 1,1 30,30 5,5' \
  -fill '#fbfaf3' -font "$font" -pointsize 24 -gravity center -annotate +0+0 'Q' q32.png
convert q32.png -resize 16x16 q16.png
convert q16.png q32.png quillmarsh.ico
rm q16.png q32.png

# The hand cursor: 32 x 32, one bit a pixel, hot spot at the finger tip (6, 0).
python3 - <<'PY'
import struct
hand = [
"      XX                ",
"     X..X               ",
"     X..X               ",
"     X..X               ",
"     X..XXX             ",
"     X..X..XXX          ",
"     X..X..X..XX        ",
"  XX X..X..X..X.X       ",
" X..XX........X..X      ",
" X...X...........X      ",
"  X..............X      ",
"   X.............X      ",
"   X............X       ",
"    X...........X       ",
"    X..........X        ",
"     X.........X        ",
"     XXXXXXXXXXX        ",
]
w = h = 32
xor_rows, and_rows = [], []
for y in range(h):
    row = hand[y] if y < len(hand) else ""
    row = row.ljust(w)
    xbits = abits = 0
    for x, c in enumerate(row):
        bit = 1 << (31 - x)
        if c == ' ':
            abits |= bit          # transparent
        elif c == '.':
            xbits |= bit          # white
    xor_rows.append(struct.pack('>I', xbits))
    and_rows.append(struct.pack('>I', abits))
# Bitmap rows go bottom up.
xor = b''.join(reversed(xor_rows)); andm = b''.join(reversed(and_rows))
header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 1, 0, len(xor) + len(andm), 0, 0, 2, 0)
palette = struct.pack('<II', 0x000000, 0xFFFFFF)
image = header + palette + xor + andm
entry = struct.pack('<BBBBHHII', w, h, 2, 0, 6, 0, len(image), 6 + 16)
open('hand.cur', 'wb').write(struct.pack('<HHH', 0, 2, 1) + entry + image)
PY
