#!/usr/bin/env bash
# End-to-end installation: in a fresh copy of the test prefix, a second process drives the
# real Setup.exe through its steps (setup_driver.exe), then the installed files are compared
# with the package's entries as unzip reads them, and the programs list must show the title.
#   setup_e2e.sh <build folder> en|pl [install|cancel|abort]
# cancel and abort leave Setup before its end: the machine must be as it was.
set -euo pipefail
build=$1 lang=$2 mode=${3:-install}
. "$(dirname "$0")/../../../scripts/env.sh"
template=$WINEPREFIX
[ -d "$template" ] || { echo "no prefix at $template" >&2; exit 1; }
work=$(mktemp -d /tmp/qm-setup-e2e.XXXXXX)
export WINEPREFIX=$work/prefix
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
# Other tests run in the template at the same time: files that come and go while it is copied
# (temporary files, the server's lock) are not needed, so a copy error on them is no fault.
mkdir -p "$WINEPREFIX"
cp -a "$template/." "$WINEPREFIX/" 2>"$work/copy.err" || true
for needed in system.reg user.reg drive_c/windows/system32/kernel32.dll; do
  [ -e "$WINEPREFIX/$needed" ] || { echo "prefix copy lacks $needed:"; cat "$work/copy.err"; exit 1; }
done
# The prefix's Desktop is a link to $HOME: Setup's desktop shortcut must land in the prefix.
for desktop in "$WINEPREFIX"/drive_c/users/*/Desktop; do
  if [ -L "$desktop" ]; then rm "$desktop" && mkdir "$desktop"; fi
done

locale=C.UTF-8
if [ "$lang" = pl ]; then
  # Polish texts need a Polish ANSI code page.
  if ! locale -a 2>/dev/null | grep -qi '^pl_PL\.utf-\?8$'; then
    sed -i 's/^# *\(pl_PL.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^pl_PL.UTF-8 UTF-8' /etc/locale.gen || echo 'pl_PL.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
  fi
  locale=pl_PL.UTF-8
fi

# A server of its own for this prefix, started apart so that its helpers keep no pipe of ours.
wineserver -p30 </dev/null >/dev/null 2>&1
wine cmd.exe /c exit </dev/null >/dev/null 2>&1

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
