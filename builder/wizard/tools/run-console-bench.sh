#!/usr/bin/env bash
# Runs the Build page console benchmark on a private Xvfb, so that the console really paints.
#   builder/wizard/tools/run-console-bench.sh [files] [rounds]
set -euo pipefail
export QM_PREFIX_KIND=x11
. "$(dirname "$0")/../../../scripts/env.sh"
. "$QM_ROOT/scripts/xvfb.sh"
"$QM_ROOT/scripts/make-prefix.sh"
start_xvfb 1024x768x24
trap 'wineserver -k 2>/dev/null || true; kill $XVFB_PID 2>/dev/null || true' EXIT
wineserver -k 2>/dev/null || true
wine "$QM_BUILD/builder/wizard/console_bench.exe" "$@" </dev/null
