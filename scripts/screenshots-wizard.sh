#!/usr/bin/env bash
# Renders the ten pages of the wizard, in English and Polish, at 96 and 120 dpi, under Xvfb
# into PNG files in the build folder ($QM_BUILD/wizard-screenshots), for a person to look at.
set -euo pipefail
. "$(dirname "$0")/screenshots-lib.sh"
shoot "$QM_BUILD/builder/wizard/packwright_gallery.exe" "$QM_BUILD/wizard-screenshots"
