#!/usr/bin/env bash
# The main job: builds everything and registers the page engine in the project's wine prefix.
set -euo pipefail
. "$(dirname "$0")/env.sh"
"$QM_ROOT/scripts/bootstrap.sh"
"$QM_ROOT/scripts/build.sh"
dll="$QM_BUILD/engine/Fennoway2.dll"
if [ -f "$dll" ]; then
  "$QM_ROOT/scripts/wine-run" regsvr32 /s "$(winepath -w "$dll" 2>/dev/null)"
  echo "Fennoway2.dll registered in $WINEPREFIX"
fi
