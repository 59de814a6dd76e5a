#!/usr/bin/env bash
# The main job: builds the programs (not the tests: scripts/test.sh builds those), registers
# the page engine and starts the wizard Packwright with the bundled sample project
# (examples/garden-shop) at the top of its recent projects.
#
# With a display (DISPLAY set and answering) the wizard opens on it. Without one it runs under
# a private Xvfb: the wizard opens the sample, builds its run file and setup package through
# its Build page, the run file is started once with its site beside it and closed as a person
# would close it, and the script shows what its home page served (the HTML and a picture of
# it) and says where the outputs are.
set -euo pipefail
case "${1:-}" in
  "") ;;
  --help|-h)
    cat <<EOF
usage: $0

The main job: builds the programs (not the tests: scripts/test.sh builds those), registers the
page engine and starts the wizard Packwright with the bundled sample project
(examples/garden-shop) at the top of its recent projects.

With a display (DISPLAY set and answering) the wizard opens on it. Without one it runs under a
private Xvfb: the wizard opens the sample, builds its run file and setup package through its
Build page, the run file is started once with its site beside it and closed as a person would
close it, and the script keeps what its home page served (build/sample/home.html, and a picture
of it drawn by Debian's chromium, build/sample/home.png) and lists the outputs.

It needs the packages of scripts/bootstrap.sh, which it runs (root, or sudo, for what is
missing), chromium (installed the first time), and disk room: about 1.2 GB for the build
(QM_BUILD, build/ of the clone) and about 590 MB for each of the two wine prefixes (QM_STATE,
~/.cache/quillmarsh unless set). QM_JOBS sets the build's job count. The wizard's Polish texts
need LC_ALL=pl_PL.UTF-8.

Exit code 0 when every step passed; 1, with the step's reason, when one failed; 2 for a command
line it cannot use.
EOF
    exit 0 ;;
  *) echo "$0: no argument $1: the script takes none (--help says what it does)" >&2; exit 2 ;;
esac
export QM_PREFIX_KIND=x11
. "$(dirname "$0")/env.sh"
"$QM_ROOT/scripts/bootstrap.sh"
"$QM_ROOT/scripts/build.sh" programs
. "$QM_ROOT/scripts/wizard-sample.sh"
. "$QM_ROOT/scripts/xvfb.sh"

sample="$QM_BUILD/sample"
site="$sample/garden-shop"
out="$sample/out"
title="Garden Shop"  # the sample's title: its run file's window and its program key

# The screenshot scripts leave their last resolution in the prefix; the wizard runs at 96 dpi
# on a desktop that holds every window of the system, the file dialogs at 120 dpi included.
prepare_prefix() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  wineserver -w
  wine regsvr32 /s "$(winepath -w "$QM_BUILD/engine/Fennoway2.dll")" </dev/null
}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  wineserver -k 2>/dev/null || true
  prepare_prefix
  [ -f "$site/garden-shop.wiz" ] || sample_copy "$site"
  recent_top Project "$(winepath -w "$site/garden-shop.wiz")"
  echo "Packwright starts on $DISPLAY; the sample project is the first entry of the recent"
  echo "projects (right click on \"Load project...\"). Its site and project: $site"
  cd "$site" && exec wine "$QM_BUILD/builder/wizard/Packwright.exe"
fi

# No display: a private Xvfb for the wizard and the run file.
start_xvfb 1024x768x24
runfile_pid=
cleanup() {
  # Only when something failed half-way: a run file still running is ended.
  [ -z "$runfile_pid" ] || kill "$runfile_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
wineserver -k 2>/dev/null || true
prepare_prefix

sample_copy "$site"
rm -rf "$out"
echo "Packwright: opening $site/garden-shop.wiz and building through the Build page..."
wizard_build_sample "$site" "$out" 600 "$sample/wizard.bmp"
convert "$sample/wizard.bmp" "$sample/wizard.png" && rm -f "$sample/wizard.bmp"

# The run file with its site beside it: its home page notes in served.txt that it was served.
cp -r "$site/." "$out/"
rm -f "$out/garden-shop.wiz" "$out/served.txt"
temp=$(winepath -u "$(wine cmd.exe /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')")
mkdir -p "$temp"
temp_before=$(ls -A "$temp")
log="$WINEPREFIX/drive_c/Quillmarsh.log"
rm -f "$log"
echo "Starting the run file $out/GardenShop.exe once (with /log)..."
(cd "$out" && exec wine GardenShop.exe /log </dev/null >/dev/null 2>&1) &
runfile_pid=$!
for _ in $(seq 1 120); do
  [ -s "$out/served.txt" ] && break
  sleep 1
done
if [ ! -s "$out/served.txt" ]; then
  echo "The home page was not served within two minutes." >&2
  exit 1
fi
echo "The home page was served: $(head -n1 "$out/served.txt" | tr -d '\r')"

# What the engine delivered: the page's output stays in the engine's working folder while the
# page cache keeps it (the sample's project has the cache on); it is whole once the browser has
# ended the navigation.
home_url="http://home/index.asp"
for _ in $(seq 1 300); do
  grep -aq -e "NavigateError with $home_url" -e "DocumentComplete" "$log" 2>/dev/null && break
  sleep 0.1
done
# The newest working folder is this run's (one left by an earlier run that was killed is older).
served=$(ls -td "$temp"/ASP*.tmp 2>/dev/null | head -n1)
[ -z "$served" ] || served="$served/index.asp"
[ -f "$served" ] || served=
if [ -z "$served" ] || ! grep -aq -e "NavigateError with $home_url" -e "DocumentComplete" "$log"; then
  echo "The engine's output of the home page was not found." >&2
  exit 1
fi
cp "$served" "$sample/home.html"

echo "Closing the run file as a person would..."
wine "$QM_BUILD/browser/quillmarsh_close.exe" "$title" 60 </dev/null
status=0
wait "$runfile_pid" || status=$?
runfile_pid=
if [ $status -ne 0 ]; then
  echo "The run file ended with exit code $status." >&2
  exit 1
fi
wineserver -w
left=$(comm -13 <(echo "$temp_before") <(ls -A "$temp"))
if [ -n "$left" ]; then
  echo "The run file left files in the prefix's temporary folder $temp:" >&2
  echo "$left" | sed 's/^/  /' >&2
  exit 1
fi
echo "Nothing was left in the prefix's temporary folder."

# A picture of the served page, drawn by a headless browser from Debian's packages (wine has
# no HTML engine). The page is drawn from a copy in the site folder, so that its style sheet
# and pictures are found as the run file finds them.
if [ ! -x /usr/bin/chromium ]; then
  echo "Installing Debian's chromium to draw the served page..."
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  apt_log=$(mktemp)
  install_chromium() {
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends chromium >"$apt_log" 2>&1
  }
  # The package lists may be older than the archive: read them again once when it fails.
  if ! install_chromium && ! { $sudo apt-get update -qq >"$apt_log" 2>&1 && install_chromium; }; then
    cat "$apt_log" >&2
    echo "chromium could not be installed." >&2
    exit 1
  fi
  rm -f "$apt_log"
fi
profile=$(mktemp -d "${TMPDIR:-/tmp}/qm-chromium.XXXXXX")
page="$out/.served-home.html"
cp "$sample/home.html" "$page"
rm -f "$sample/home.png"
# Its crash reports and settings go where its home folder and XDG folders say, whatever its
# profile folder: all of them point into that temporary folder, not into the user's home.
HOME=$profile XDG_CONFIG_HOME=$profile/config XDG_CACHE_HOME=$profile/cache XDG_DATA_HOME=$profile/data \
  timeout 120 /usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$profile" --hide-scrollbars --window-size=1024,768 \
  --screenshot="$sample/home.png" "file://$page" >/dev/null 2>&1 || true
rm -rf "$profile" "$page"
if [ ! -s "$sample/home.png" ]; then
  echo "chromium drew no picture of the served page." >&2
  exit 1
fi

echo
echo "Outputs:"
echo "  run file:        $out/GardenShop.exe (with the site beside it)"
echo "  setup package:   $out/Setup.exe"
echo "  wizard picture:  $sample/wizard.png"
echo "  served page:     $sample/home.html (the home page's HTML as the engine delivered it)"
echo "  its picture:     $sample/home.png"
echo "  run file's log:  $log"
