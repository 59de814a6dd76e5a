#!/usr/bin/env bash
# Draws Setup's and Uninstall's button bitmaps (normal and pressed, English and Polish), its side picture and
# its program icon into this folder. The images are committed; run this again only to change
# their look.
set -euo pipefail
cd "$(dirname "$0")"
font=DejaVu-Sans-Bold

button() {  # file label pressed [width]
  local file=$1 label=$2 pressed=$3 width=${4:-75} top=#fbfaf3 bottom=#dcd8c0 dy=0 size=11
  if [ "$pressed" = 1 ]; then top=#d2cdb2; bottom=#ece9d8; dy=1; fi
  [ ${#label} -gt 9 ] && size=10
  [ ${#label} -gt 13 ] && size=9
  convert -size ${width}x23 gradient:"$top-$bottom" \
    -fill none -stroke '#7a7560' -draw "roundrectangle 0,0 $((width - 1)),22 3,3" \
    -stroke '#ffffff' -draw "line 2,1 $((width - 3)),1" \
    -stroke none -fill '#2b3a1d' -font "$font" -pointsize $size -gravity center \
    -annotate "+0+$dy" "$label" \
    -type TrueColor BMP3:"$file"
}

pair() {  # name label [width]
  button "$1_$lang.bmp" "$2" 0 ${3:-75}
  button "$1_pressed_$lang.bmp" "$2" 1 ${3:-75}
}

for lang in en pl; do
  if [ $lang = en ]; then
    pair back Back; pair browse Browse; pair cancel Cancel; pair finish Finish; pair install Install
    pair next Next; pair yes Yes; pair ok OK; pair exit "Exit Setup"; pair resume Resume; pair no No
    pair skipall "Skip All" 100; pair overwriteall "Overwrite All" 100; pair abort Abort; pair close Close
  else
    pair back Wstecz; pair browse "Przeglądaj"; pair cancel Anuluj; pair finish "Zakończ"; pair install Instaluj
    pair next Dalej; pair yes Tak; pair ok OK; pair exit "Zakończ"; pair resume "Wznów"; pair no Nie
    pair skipall "Pomiń wszystkie" 100; pair overwriteall "Zastąp wszystkie" 100; pair abort Przerwij; pair close Zamknij
  fi
done
button english.bmp English 0
button polish.bmp Polski 0

# The side picture of the steps: a calm gradient with a few boxes, as wide as the side panel.
convert -size 150x302 gradient:'#3d5a80-#98c1d9' \
  -fill '#e0fbfc' -draw 'roundrectangle 30,60 120,130 8,8' \
  -fill '#ee6c4d' -draw 'roundrectangle 45,140 105,190 6,6' \
  -fill '#293241' -draw 'roundrectangle 38,200 112,250 6,6' \
  -type TrueColor BMP3:side.bmp

convert -size 32x32 xc:none -fill '#3d5a80' -draw 'roundrectangle 2,2 29,29 5,5' \
  -fill '#e0fbfc' -draw 'rectangle 8,8 23,23' -fill '#ee6c4d' -draw 'rectangle 12,12 19,19' program.ico
