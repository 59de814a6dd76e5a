# Sourced by the screenshot scripts: shoot <gallery.exe> <output folder> runs a gallery program
# (arguments: en|pl, dpi, folder) in English and Polish at 96 and 120 dpi under a private Xvfb
# in the second wine prefix (a virtual desktop on a real display, built as needed) and turns
# the bitmaps it saves into PNG files, for a person to look at.
export QM_PREFIX_KIND=x11
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

shoot() {
  local gallery=$1 out=$2
  [ -f "$gallery" ] || { echo "build first: $gallery is missing" >&2; exit 1; }
  "$QM_ROOT/scripts/make-prefix.sh"

  # The dialogs take their texts in the ANSI code page; Polish texts need a Polish locale.
  require_polish_locale

  rm -rf "$out" && mkdir -p "$out"
  start_xvfb 1024x768x24
  trap "wineserver -k 2>/dev/null || true; kill $XVFB_PID 2>/dev/null || true" EXIT

  local dpi lang locale
  for dpi in 96 120; do
    # The resolution is read when the wine server starts.
    wineserver -k 2>/dev/null || true
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
    wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
    # Room for the largest window at 120 dpi.
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    wineserver -w
    for lang in en pl; do
      locale=C.UTF-8; [ $lang = pl ] && locale=pl_PL.UTF-8
      LC_ALL=$locale timeout 120 wine "$gallery" $lang $dpi "$(winepath -w "$out")" </dev/null
    done
  done
  wineserver -w

  local bmp
  for bmp in "$out"/*.bmp; do
    convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"
  done
  ls "$out"
}
