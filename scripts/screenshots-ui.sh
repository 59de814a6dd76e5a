#!/usr/bin/env bash
# Renders every shared dialog, in English and Polish, at 96 and 120 dpi, under Xvfb into PNG
# files in the build folder ($QM_BUILD/ui-screenshots), for a person to look at.
set -euo pipefail
. "$(dirname "$0")/screenshots-lib.sh"
shoot "$QM_BUILD/ui/ui_gallery.exe" "$QM_BUILD/ui-screenshots"
