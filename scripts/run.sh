#!/usr/bin/env bash
# The main job: builds everything, registers the page engine and starts the wizard Packwright
# with the bundled sample project (examples/garden-shop) at the top of its recent projects.
#
# With a display (DISPLAY set and answering) the wizard opens on it. Without one it runs under
# a private Xvfb: the wizard opens the sample, builds its run file and setup package through
# its Build page, the run file is started once with its site beside it, and the script shows
# that the home page was served and says where the outputs and a picture of the wizard are.
set -euo pipefail
export QM_PREFIX_KIND=x11
. "$(dirname "$0")/env.sh"
"$QM_ROOT/scripts/bootstrap.sh"
"$QM_ROOT/scripts/build.sh"
. "$QM_ROOT/scripts/wizard-sample.sh"

sample="$QM_BUILD/sample"
site="$sample/garden-shop"
out="$sample/out"

# The screenshot scripts leave their last resolution in the prefix; the wizard runs at 96 dpi.
dpi96() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
  wineserver -w
}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  wineserver -k 2>/dev/null || true
  dpi96
  wine regsvr32 /s "$(winepath -w "$QM_BUILD/engine/Fennoway2.dll")" </dev/null
  [ -f "$site/garden-shop.wiz" ] || sample_copy "$site"
  recent_top Project "$(winepath -w "$site/garden-shop.wiz")"
  echo "Packwright starts on $DISPLAY; the sample project is the first entry of the recent"
  echo "projects (right click on \"Load project...\"). Its site and project: $site"
  cd "$site" && exec wine "$QM_BUILD/builder/wizard/Packwright.exe"
fi

# No display: a private Xvfb for the wizard and the run file.
display=:$((80 + RANDOM % 10))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
runfile_pid=
cleanup() {
  [ -z "$runfile_pid" ] || kill "$runfile_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
sleep 1
wineserver -k 2>/dev/null || true
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
dpi96
wine regsvr32 /s "$(winepath -w "$QM_BUILD/engine/Fennoway2.dll")" </dev/null

sample_copy "$site"
rm -rf "$out"
echo "Packwright: opening $site/garden-shop.wiz and building through the Build page..."
wizard_build_sample "$site" "$out" 600 "$sample/wizard.bmp"
convert "$sample/wizard.bmp" "$sample/wizard.png" && rm -f "$sample/wizard.bmp"

# The run file with its site beside it: its home page notes in served.txt that it was served.
cp -r "$site/." "$out/"
rm -f "$out/garden-shop.wiz" "$out/served.txt"
echo "Starting the run file $out/GardenShop.exe once..."
(cd "$out" && exec wine GardenShop.exe </dev/null >/dev/null 2>&1) &
runfile_pid=$!
for _ in $(seq 1 120); do
  [ -s "$out/served.txt" ] && break
  sleep 1
done
if [ -s "$out/served.txt" ]; then
  echo "The home page was served: $(head -n1 "$out/served.txt" | tr -d '\r')"
else
  echo "The home page was not served within two minutes." >&2
  exit 1
fi

echo
echo "Outputs:"
echo "  run file:       $out/GardenShop.exe (with the site beside it)"
echo "  setup package:  $out/Setup.exe"
echo "  wizard picture: $sample/wizard.png"
