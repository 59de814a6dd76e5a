#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under wine.
set -euo pipefail
. "$(dirname "$0")/env.sh"
"$QM_ROOT/scripts/bootstrap.sh"
"$QM_ROOT/scripts/build.sh"
# Boot the wine session before the tests start: on a fresh prefix (or a loaded machine) the
# first boot takes long, and its time must not count against whichever test happens to run first.
"$QM_ROOT/scripts/wine-run" cmd.exe /c exit </dev/null >/dev/null 2>&1
cd "$QM_BUILD"
ctest -j"$(nproc)" --output-on-failure --no-tests=error "$@"
