#!/usr/bin/env bash
# Draws the wizard's button bitmaps (English and Polish) and its icon into this folder, in the
# look of the shared dialogs' buttons. The images are committed; run this again only to change
# their look.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../ui/res/make-button-bitmaps.sh"
cd "$here"

# states name label width: normal, pressed and (with a third argument "d") disabled images.
states() {
  local name=$1 label=$2 width=$3 disabled=${4:-}
  button "${name}.bmp" "$label" 0 "$width"
  button "${name}_pressed.bmp" "$label" 1 "$width"
  [ -z "$disabled" ] || button "${name}_disabled.bmp" "$label" 0 "$width" disabled
}

for lang in en pl; do
  case $lang in
    en) back="< Back"; next="Next >"; close=Close; load="Load project..."; save="Save project..."
        setup="Generate setup now"; ini="Generate ini file only"; abort=Abort ;;
    pl) back="< Wstecz"; next="Dalej >"; close=Zamknij; load="Wczytaj projekt..."; save="Zapisz projekt..."
        setup="Utwórz instalator"; ini="Utwórz tylko plik ini"; abort=Przerwij ;;
  esac
  states back_$lang "$back" 75 d
  states next_$lang "$next" 75 d
  states close_$lang "$close" 75
  states load_$lang "$load" 130
  states save_$lang "$save" 130
  states setup_$lang "$setup" 150
  states ini_$lang "$ini" 150
  states abort_$lang "$abort" 75
done
states polski Polski 75
states english English 75

# The program icon: a parcel on a green ground, 32 and 16 pixels.
convert -size 32x32 xc:none -fill '#3d502b' -draw 'roundrectangle 1,1 30,30 5,5' \
  -fill '#ece9d8' -draw 'rectangle 8,11 23,25' -fill '#c9a45c' -draw 'polygon 6,11 16,5 25,11' \
  -stroke '#3d502b' -draw 'line 16,11 16,25' icon32.png
convert icon32.png -resize 16x16 icon16.png
convert icon32.png icon16.png packwright.ico
rm icon32.png icon16.png
