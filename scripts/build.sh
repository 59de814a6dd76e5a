#!/usr/bin/env bash
# Configures and builds into $QM_BUILD every target, or the targets named as arguments
# (scripts/build.sh programs), QM_JOBS compile jobs at once when set. Configuring every time is
# cheap and picks up subsystem folders that appeared since the last run.
set -euo pipefail
. "$(dirname "$0")/env.sh"
cmake -S "$QM_ROOT" -B "$QM_BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$QM_ROOT/cmake/mingw-i686.cmake" >/dev/null
# QM_JOBS: the number of compile jobs at once (ninja's own choice, the cores and two, unless set).
jobs=()
if [ -n "${QM_JOBS:-}" ]; then
  [[ $QM_JOBS =~ ^[1-9][0-9]*$ ]] || { echo "QM_JOBS=$QM_JOBS is no job count (a number from 1)" >&2; exit 2; }
  jobs=(--parallel "$QM_JOBS")
fi
cmake --build "$QM_BUILD" "${jobs[@]}" ${1:+--target "$@"}
