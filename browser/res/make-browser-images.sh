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

# The toolbar's button images: per built-in command normal (F), pressed (D), disabled (X) and
# hover (U), and the user buttons' USERF, USERD and USERU; 56 x 22 each, the label centred.
mkdir -p buttons
button() {  # name label
  convert -size 56x22 gradient:'#fbfaf3-#d8d3b8' -fill none -stroke '#7a7560' -draw 'rectangle 0,0 55,21' \
    -stroke none -fill '#2b3a1d' -font DejaVu-Sans -pointsize 10 -gravity center -annotate +0+0 "$2" \
    -type TrueColor BMP3:"buttons/${1}F.bmp"
  convert -size 56x22 gradient:'#c9c3a0-#e8e3c8' -fill none -stroke '#5a5640' -draw 'rectangle 0,0 55,21' \
    -stroke none -fill '#2b3a1d' -font DejaVu-Sans -pointsize 10 -gravity center -annotate +1+1 "$2" \
    -type TrueColor BMP3:"buttons/${1}D.bmp"
  convert -size 56x22 xc:'#ece9d8' -fill none -stroke '#b0ab98' -draw 'rectangle 0,0 55,21' \
    -stroke none -fill '#a09a80' -font DejaVu-Sans -pointsize 10 -gravity center -annotate +0+0 "$2" \
    -type TrueColor BMP3:"buttons/${1}X.bmp"
  convert -size 56x22 gradient:'#ffffff-#e8e3c8' -fill none -stroke '#2b3a1d' -draw 'rectangle 0,0 55,21' \
    -stroke none -fill '#2b3a1d' -font DejaVu-Sans-Bold -pointsize 10 -gravity center -annotate +0+0 "$2" \
    -type TrueColor BMP3:"buttons/${1}U.bmp"
}
button BACK '<'; button FORWARD '>'; button OPEN 'Open'; button SAVE 'Save'; button HOME 'Home'
button REFRESH 'Refresh'; button STOP 'Stop'; button SEARCH 'Search'; button PRINT 'Print'
button DOVRANE 'Dovrane'; button USER 'Go'
rm buttons/USERX.bmp

# The window buttons of full screen (close, restore, minimize): up, pressed and disabled,
# 18 x 8 each, so that the three stand in a column beside the toolbar within its height.
window_button() {  # name glyph-drawing
  convert -size 18x8 +antialias xc:'#fbfaf3' -fill none -stroke '#7a7560' -draw 'rectangle 0,0 17,7' \
    -stroke '#2b3a1d' -draw "$2" -type TrueColor BMP3:"window_${1}.bmp"
  convert -size 18x8 +antialias xc:'#c9c3a0' -fill none -stroke '#5a5640' -draw 'rectangle 0,0 17,7' \
    -stroke '#2b3a1d' -draw "translate 1,1 $2" -type TrueColor BMP3:"window_${1}_pressed.bmp"
  convert -size 18x8 +antialias xc:'#ece9d8' -fill none -stroke '#b0ab98' -draw 'rectangle 0,0 17,7' \
    -stroke '#b0ab98' -draw "$2" -type TrueColor BMP3:"window_${1}_disabled.bmp"
}
window_button close 'line 6,1 11,6 line 6,6 11,1'
window_button restore 'rectangle 6,2 11,5'
window_button minimize 'line 6,5 11,5'

# The animated logo beside the toolbar: 36 x 26, eight frames of a dark dot going round a
# ring of light ones, uncompressed 8 bits a pixel; the background is the toolbar's colour.
python3 - <<'PY'
import math, struct
W, H, N = 36, 26, 8
palette = [(0xec, 0xe9, 0xd8), (0xc9, 0xc3, 0xa0), (0x2b, 0x3a, 0x1d), (0x7a, 0x75, 0x60)]
palette += [(0, 0, 0)] * (256 - len(palette))
stride = (W + 3) & ~3
frames = []
for f in range(N):
    px = [[0] * W for _ in range(H)]
    for k in range(N):
        a = 2 * math.pi * k / N - math.pi / 2
        cx, cy = W / 2 - 0.5 + 9 * math.cos(a), H / 2 - 0.5 + 9 * math.sin(a)
        colour = 2 if k == f else 3 if k == (f - 1) % N else 1
        for y in range(H):
            for x in range(W):
                if (x - cx) ** 2 + (y - cy) ** 2 <= 4.5:
                    px[y][x] = colour
    rows = [bytes(px[y]) + b'\0' * (stride - W) for y in reversed(range(H))]
    frames.append(b''.join(rows))

def chunk(fourcc, data):
    return fourcc + struct.pack('<I', len(data)) + data + (b'\0' if len(data) % 2 else b'')

def lst(kind, data):
    return chunk(b'LIST', kind + data)

size = stride * H
avih = struct.pack('<10I4I', 83333, size * 12, 0, 0x10, N, 0, 1, size, W, H, 0, 0, 0, 0)
strh = b'vids' + b'DIB ' + struct.pack('<IHHIIIIIIiI4h', 0, 0, 0, 0, 1, 12, 0, N, size, -1, 0, 0, 0, W, H)
strf = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 8, 0, size, 0, 0, 256, 0)
strf += b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
hdrl = lst(b'hdrl', chunk(b'avih', avih) + lst(b'strl', chunk(b'strh', strh) + chunk(b'strf', strf)))
movi_data, index, offset = b'', b'', 4
for frame in frames:
    c = chunk(b'00db', frame)
    index += b'00db' + struct.pack('<III', 0x10, offset, len(frame))
    offset += len(c)
    movi_data += c
body = b'AVI ' + hdrl + lst(b'movi', movi_data) + chunk(b'idx1', index)
open('logo.avi', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
