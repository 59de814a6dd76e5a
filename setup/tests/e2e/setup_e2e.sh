#!/usr/bin/env bash
# End-to-end installation: in a fresh copy of the test prefix, a second process drives the
# real Setup.exe through its steps (setup_driver.exe), then the installed files are compared
# with the package's entries as unzip reads them, and the programs list must show the title.
#   setup_e2e.sh <build folder> en|pl [install|cancel|abort]
# cancel and abort leave Setup before its end: the machine must be as it was.
set -euo pipefail
build=$1 lang=$2 mode=${3:-install}
. "$(dirname "$0")/e2e-lib.sh"
private_prefix
locale=$(locale_for "$lang")

LC_ALL=$locale wine "$build/setup/setup_driver.exe" "$(winepath -w "$build/setup")" "$lang" "$mode" </dev/null
wineserver -w
[ "$mode" = install ] || exit 0

title=Shop folder=Apps/Shop
[ "$lang" = pl ] && title=Sklep folder=Programy/Sklep
pkg="$WINEPREFIX/drive_c/pkg/$title Setup.exe"
target="$WINEPREFIX/drive_c/$folder"
system="$WINEPREFIX/drive_c/windows/system32"
failures=0
same() {  # entry installed-file
  if unzip -p "$pkg" "$1" | cmp -s - "$2"; then echo "ok: $2 equals entry $1"
  else echo "FAILED: $2 differs from entry $1"; failures=$((failures + 1)); fi
}
same site/default.asp "$target/site/default.asp"
same site/img/logo.gif "$target/site/img/logo.gif"
same data/shop.mdb "$target/data/shop.mdb"
same shopfix.dll "$target/shopfix.dll"
same uninstall.exe "$target/uninstall.exe"
same Fennoway2.dll "$system/Fennoway2.dll"
if wine uninstaller --list 2>/dev/null | grep -q "$title"; then echo "ok: the programs list shows $title"
else echo "FAILED: the programs list lacks $title"; failures=$((failures + 1)); fi
exit $failures
