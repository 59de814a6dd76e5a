#!/usr/bin/env bash
# Runs the Build page console benchmark on a private Xvfb, so that the console really paints.
#   builder/wizard/tools/run-console-bench.sh [files] [rounds]
set -euo pipefail
export QM_PREFIX_KIND=x11
. "$(dirname "$0")/../../../scripts/env.sh"
"$QM_ROOT/scripts/make-prefix.sh"
display=:$((70 + RANDOM % 10))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1
wineserver -k 2>/dev/null || true
wine "$QM_BUILD/builder/wizard/console_bench.exe" "$@" </dev/null
