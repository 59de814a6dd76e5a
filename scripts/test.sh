#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under wine, QM_JOBS builds and
# tests at once when set (else as many as the machine has cores).
set -euo pipefail
. "$(dirname "$0")/env.sh"
"$QM_ROOT/scripts/bootstrap.sh"
"$QM_ROOT/scripts/build.sh"
# ctest boots the wine session itself before the first test (cmake/Testing.cmake).
cd "$QM_BUILD"
ctest -j"${QM_JOBS:-$(nproc)}" --output-on-failure --no-tests=error "$@"
