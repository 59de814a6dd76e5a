#!/usr/bin/env bash
# Renders every step and dialog of Setup, in English and Polish, at 96 and 120 dpi, under Xvfb
# into PNG files in the build folder ($QM_BUILD/setup-screenshots), for a person to look at.
set -euo pipefail
. "$(dirname "$0")/screenshots-lib.sh"
shoot "$QM_BUILD/setup/setup_gallery.exe" "$QM_BUILD/setup-screenshots"
