#!/usr/bin/env bash
# Renders the browser's splash, about box, server settings page and main window (each kind of
# address field, and full screen), in English and Polish, at 96 and 120 dpi, under Xvfb into PNG
# files in the build folder ($QM_BUILD/browser-screenshots), for a person to look at. The gallery
# also checks that every part of the main window stands where its layout puts it at that
# resolution.
set -euo pipefail
. "$(dirname "$0")/screenshots-lib.sh"
shoot "$QM_BUILD/browser/browser_gallery.exe" "$QM_BUILD/browser-screenshots"
