#!/usr/bin/env bash
# Draws the button bitmaps of the server settings page (normal, pressed and focused; the
# labelled ones in English and Polish) into this folder, in the look of the shared dialogs'
# buttons. The images are committed; run this again only to change their look.
set -euo pipefail
. "$(dirname "$0")/../../../ui/res/make-button-bitmaps.sh"
cd "$(dirname "$0")"

# focused file: the normal image with a dotted focus frame inside its border.
focused() {
  convert "$1" -fill none -stroke '#2b3a1d' -strokewidth 1 \
    -draw "stroke-dasharray 1 1 rectangle 3,3 $(($(identify -format %w "$1") - 4)),19" \
    -type TrueColor BMP3:"$2"
}

for lang in en pl; do
  case $lang in
    en) add=Add; remove=Remove ;;
    pl) add=Dodaj; remove=Usuń ;;
  esac
  button add_$lang.bmp "$add" 0;       button add_pressed_$lang.bmp "$add" 1
  button remove_$lang.bmp "$remove" 0; button remove_pressed_$lang.bmp "$remove" 1
  focused add_$lang.bmp add_focus_$lang.bmp
  focused remove_$lang.bmp remove_focus_$lang.bmp
done
button up.bmp "▲" 0;   button up_pressed.bmp "▲" 1;   focused up.bmp up_focus.bmp
button down.bmp "▼" 0; button down_pressed.bmp "▼" 1; focused down.bmp down_focus.bmp
button browse.bmp "..." 0 24; button browse_pressed.bmp "..." 1 24
