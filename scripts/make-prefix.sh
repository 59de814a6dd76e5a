#!/usr/bin/env bash
# Creates the wine prefix named by QM_PREFIX_KIND (null: headless; x11: virtual desktop for
# Xvfb screenshots) when it does not exist yet, and brings an existing one up to date.
# Every script that touches a prefix runs this first (wine-run, so also every test), so that
# no prefix is ever one that wine made by itself without the settings below. A ready prefix
# costs a look at its marker.
set -euo pipefail
. "$(dirname "$0")/env.sh"

# A prefix made before a later step (QM_PREFIX_RECIPE) gets that step alone, without being
# made anew.
ready="$WINEPREFIX/.qm-ready"
prefix_is_ready && exit 0

# Many scripts may find the prefix unready at once (ctest -j runs many tests through wine-run):
# one makes it while the others wait, and then find it ready. The wine processes must not
# inherit the lock, or a lingering server would hold it.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 8>"$WINEPREFIX.lock"
flock 8
prefix_is_ready && exit 0

wine() { command wine "$@" 8>&-; }
wineserver() { command wineserver "$@" 8>&-; }
reg() { wine reg add "$@" /f >/dev/null 2>&1 </dev/null; }
if [ ! -f "$ready" ]; then
  echo "bootstrap: creating wine prefix $WINEPREFIX"
  # A prefix without the marker is one that wine made by itself, or one whose making was cut
  # short: it is made anew, after the server that may still hold it has gone.
  [ ! -d "$WINEPREFIX" ] || wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 </dev/null 8>&-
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

# The user's shell folders (Desktop, Documents, Downloads, Music, Pictures, Videos) are links
# to $HOME in a prefix that wine made: a desktop shortcut that Setup makes, a file a page
# saves, would land in the user's home. They become plain folders inside the prefix; the link
# goes, not what it pointed to.
for folder in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$folder" ]; then rm "$folder" && mkdir "$folder"; fi
done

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
echo "$QM_PREFIX_RECIPE" >"$ready"
