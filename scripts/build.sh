#!/usr/bin/env bash
# Configures (once) and builds every target into $QM_BUILD.
set -euo pipefail
. "$(dirname "$0")/env.sh"
if [ ! -f "$QM_BUILD/build.ninja" ]; then
  cmake -S "$QM_ROOT" -B "$QM_BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$QM_ROOT/cmake/mingw-i686.cmake" >/dev/null
fi
cmake --build "$QM_BUILD"
