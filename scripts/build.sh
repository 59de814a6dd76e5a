#!/usr/bin/env bash
# Configures and builds into $QM_BUILD every target, or the targets named as arguments
# (scripts/build.sh programs). Configuring every time is cheap and picks up subsystem folders
# that appeared since the last run.
set -euo pipefail
. "$(dirname "$0")/env.sh"
cmake -S "$QM_ROOT" -B "$QM_BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$QM_ROOT/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$QM_BUILD" ${1:+--target "$@"}
