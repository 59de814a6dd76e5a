# Sourced by the end-to-end scripts: a private copy of the test prefix with a wine server of
# its own, and a Polish locale on demand.
. "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/env.sh"

# private_prefix: copies the test prefix into a new temporary folder ($work), points
# WINEPREFIX at the copy, removes it again at the script's end, and starts its server.
private_prefix() {
  local template=$WINEPREFIX
  "$QM_ROOT/scripts/make-prefix.sh"
  work=$(mktemp -d /tmp/qm-setup-e2e.XXXXXX)
  export WINEPREFIX=$work/prefix
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
  # Other tests run in the template at the same time: files that come and go while it is
  # copied (temporary files, the server's lock) are not needed, so a copy error on them is no
  # fault.
  mkdir -p "$WINEPREFIX"
  cp -a "$template/." "$WINEPREFIX/" 2>"$work/copy.err" || true
  local needed
  for needed in system.reg user.reg drive_c/windows/system32/kernel32.dll; do
    [ -e "$WINEPREFIX/$needed" ] || { echo "prefix copy lacks $needed:"; cat "$work/copy.err"; exit 1; }
  done
  # A server of its own for this prefix, started apart so that its helpers keep no pipe of ours.
  wineserver -p30 </dev/null >/dev/null 2>&1
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
}

# locale_for en|pl: the locale to run the programs in (Polish texts need a Polish ANSI code
# page); the bootstrap makes the Polish locale.
locale_for() {
  if [ "$1" != pl ]; then echo C.UTF-8; return; fi
  require_polish_locale
  echo pl_PL.UTF-8
}
