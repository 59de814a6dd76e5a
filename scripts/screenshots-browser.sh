#!/usr/bin/env bash
# Renders the browser's splash, about box and main window, in English and Polish, at 96 and
# 120 dpi, under Xvfb into PNG files in the build folder ($QM_BUILD/browser-screenshots), for a
# person to look at.
# Uses the second wine prefix (a virtual desktop on a real display), built as needed.
set -euo pipefail
export QM_PREFIX_KIND=x11
. "$(dirname "$0")/env.sh"

gallery="$QM_BUILD/browser/browser_gallery.exe"
[ -f "$gallery" ] || { echo "build first: $gallery is missing" >&2; exit 1; }
"$QM_ROOT/scripts/make-prefix.sh"

# The dialogs take their texts in the ANSI code page; Polish texts need a Polish locale.
if ! locale -a 2>/dev/null | grep -qi '^pl_PL\.utf-\?8$'; then
  sed -i 's/^# *\(pl_PL.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^pl_PL.UTF-8 UTF-8' /etc/locale.gen || echo 'pl_PL.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi

out="$QM_BUILD/browser-screenshots"
rm -rf "$out" && mkdir -p "$out"
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1

for dpi in 96 120; do
  # The resolution is read when the wine server starts.
  wineserver -k 2>/dev/null || true
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
  wineserver -w
  for lang in en pl; do
    locale=C.UTF-8; [ $lang = pl ] && locale=pl_PL.UTF-8
    LC_ALL=$locale timeout 120 wine "$gallery" $lang $dpi "$(winepath -w "$out")" </dev/null
  done
done
wineserver -w

for bmp in "$out"/*.bmp; do
  convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"
done
ls "$out"
