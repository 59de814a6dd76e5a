#!/usr/bin/env bash
# Maps a small memory disk as a drive of the test prefix and runs the full-disk test on it.
#   full_disk.sh <setup_tests.exe>
set -euo pipefail
tests=$1
. "$(dirname "$0")/../../scripts/env.sh"
"$QM_ROOT/scripts/make-prefix.sh"
disk=$(mktemp -d /tmp/qm-full-disk.XXXXXX)
mount -t tmpfs -o size=256k tmpfs "$disk"
letter=
for l in q r s t u v w x y; do
  if [ ! -e "$WINEPREFIX/dosdevices/$l:" ] && mkdir "$QM_STATE/.drive-$l" 2>/dev/null; then letter=$l; break; fi
done
cleanup() {
  [ -n "$letter" ] && { rm -f "$WINEPREFIX/dosdevices/$letter:"; rmdir "$QM_STATE/.drive-$letter"; }
  umount "$disk" 2>/dev/null || true
  rmdir "$disk"
}
trap cleanup EXIT
[ -n "$letter" ] || { echo "no free drive letter" >&2; exit 1; }
ln -s "$disk" "$WINEPREFIX/dosdevices/$letter:"
QM_FULL_DISK="${letter^^}:" "$QM_ROOT/scripts/wine-run" "$tests" --gtest_filter='FullDisk.*'
