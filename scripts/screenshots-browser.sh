#!/usr/bin/env bash
# Renders the browser's splash, about box, server settings page and main window, in English and
# Polish, at 96 and 120 dpi, under Xvfb into PNG files in the build folder
# ($QM_BUILD/browser-screenshots), for a person to look at.
set -euo pipefail
. "$(dirname "$0")/screenshots-lib.sh"
shoot "$QM_BUILD/browser/browser_gallery.exe" "$QM_BUILD/browser-screenshots"
