#!/usr/bin/env bash
# Creates the wine prefix named by QM_PREFIX_KIND (null: headless; x11: virtual desktop for
# Xvfb screenshots) when it does not exist yet, and brings an existing one up to date.
set -euo pipefail
. "$(dirname "$0")/env.sh"

# What a finished prefix holds, by number. The ready marker names the number its prefix was
# finished at; a prefix made before a later step gets that step alone, without being made anew.
recipe=2
ready="$WINEPREFIX/.qm-ready"
[ -f "$ready" ] && [ "$(cat "$ready")" = "$recipe" ] && exit 0

reg() { wine reg add "$@" /f >/dev/null 2>&1 </dev/null; }
if [ ! -f "$ready" ]; then
  echo "bootstrap: creating wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  wineboot -i >/dev/null 2>&1 </dev/null
  reg 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d ''
  reg 'HKCU\Software\Wine\WineBrowser' /v Browsers /d true
  if [ "$QM_PREFIX_KIND" = null ]; then
    reg 'HKCU\Software\Wine\Drivers' /v Graphics /d null
  else
    reg 'HKCU\Software\Wine\Explorer' /v Desktop /d Default
    # Room for the largest window of the system at 120 dpi, the file dialogs included.
    reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768
  fi
else
  echo "bootstrap: updating wine prefix $WINEPREFIX"
fi

# Wine's own fonts (Debian's fonts-wine): wine does not load them from where the package puts
# them, and without them the caption buttons draw as letters and dialogs lack Tahoma. The
# consoles ask for "Lucida Console", which no package holds: it is mapped to a fixed-pitch face
# that is installed.
fonts=/usr/share/wine/fonts
if ! ls "$fonts"/*.ttf >/dev/null 2>&1; then
  echo "bootstrap: $fonts holds no fonts: install fonts-wine (scripts/bootstrap.sh)" >&2
  exit 1
fi
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp "$fonts"/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
reg 'HKCU\Software\Wine\Fonts\Replacements' /v 'Lucida Console' /d 'DejaVu Sans Mono'
wineserver -w
echo "$recipe" >"$ready"
