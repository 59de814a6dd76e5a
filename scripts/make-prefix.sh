#!/usr/bin/env bash
# Creates the wine prefix named by QM_PREFIX_KIND (null: headless; x11: virtual desktop for
# Xvfb screenshots) when it does not exist yet.
set -euo pipefail
. "$(dirname "$0")/env.sh"
[ -f "$WINEPREFIX/.qm-ready" ] && exit 0

echo "bootstrap: creating wine prefix $WINEPREFIX"
rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
wineboot -i >/dev/null 2>&1 </dev/null
reg() { wine reg add "$@" /f >/dev/null 2>&1 </dev/null; }
reg 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d ''
reg 'HKCU\Software\Wine\WineBrowser' /v Browsers /d true
if [ "$QM_PREFIX_KIND" = null ]; then
  reg 'HKCU\Software\Wine\Drivers' /v Graphics /d null
else
  reg 'HKCU\Software\Wine\Explorer' /v Desktop /d Default
  reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 640x480
fi
wineserver -w
touch "$WINEPREFIX/.qm-ready"
