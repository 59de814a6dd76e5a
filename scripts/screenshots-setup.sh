#!/usr/bin/env bash
# Renders every step and dialog of Setup, and Uninstall's dialogs and progress window, in
# English and Polish, at 96 and 120 dpi, under Xvfb into PNG files in the build folder
# ($QM_BUILD/setup-screenshots and $QM_BUILD/uninstall-screenshots), for a person to look at.
set -euo pipefail
. "$(dirname "$0")/screenshots-lib.sh"
# Each in a shell of its own: each has its own display, ended with it.
(shoot "$QM_BUILD/setup/setup_gallery.exe" "$QM_BUILD/setup-screenshots")
(shoot "$QM_BUILD/setup/uninstall_gallery.exe" "$QM_BUILD/uninstall-screenshots")
