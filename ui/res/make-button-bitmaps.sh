#!/usr/bin/env bash
# Draws the shared dialogs' button bitmaps (normal and pressed, English and Polish) into this
# folder. The images are committed; run this again only to change their look. Other programs'
# bitmap scripts source this file for button() and draw their own buttons in the same look.
set -euo pipefail
font=DejaVu-Sans-Bold

# button file label pressed [width] [state]: state "disabled" draws the label greyed.
button() {
  local file=$1 label=$2 pressed=$3 width=${4:-75} state=${5:-} top=#fbfaf3 bottom=#dcd8c0 dy=0 ink=#2b3a1d
  if [ "$pressed" = 1 ]; then top=#d2cdb2; bottom=#ece9d8; dy=1; fi
  if [ "$state" = disabled ]; then ink=#a8a48f; fi
  convert -size "${width}x23" gradient:"$top-$bottom" \
    -fill none -stroke '#7a7560' -draw "roundrectangle 0,0 $((width - 1)),22 3,3" \
    -stroke '#ffffff' -draw "line 2,1 $((width - 3)),1" \
    -stroke none -fill "$ink" -font "$font" -pointsize 11 -gravity center \
    -annotate "+0+$dy" "$label" \
    -type TrueColor BMP3:"$file"
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0
cd "$(dirname "$0")"
for lang in en pl; do
  case $lang in
    en) ok=OK; cancel=Cancel; yes=Yes; no=No ;;
    pl) ok=OK; cancel=Anuluj; yes=Tak; no=Nie ;;
  esac
  button ok_$lang.bmp "$ok" 0;         button ok_pressed_$lang.bmp "$ok" 1
  button cancel_$lang.bmp "$cancel" 0; button cancel_pressed_$lang.bmp "$cancel" 1
  button yes_$lang.bmp "$yes" 0;       button yes_pressed_$lang.bmp "$yes" 1
  button no_$lang.bmp "$no" 0;         button no_pressed_$lang.bmp "$no" 1
done
