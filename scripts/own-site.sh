#!/usr/bin/env bash
# Your own site, headless, from the clone's root:
#
#   scripts/own-site.sh <project.wiz> [<url> [name=value ...]] [-- <url> [name=value ...]]...
#
# Builds the programs, makes the project's run file and setup package in
# build/own-site/<project>/ with the site beside the run file, registers the page engine in the
# headless wine prefix (where the run file runs), starts the run file, requests each url through
# the engine and prints what the page produced (GET, or POST with the fields given; the
# project's home page when no url is given), all in one engine with one Session, closes the run
# file, installs the setup package, requests the same urls from the installed program (which
# serves only what the package carries) and removes the installation again. Every step stops
# the script when it fails; a url that either site does not serve makes it fail at the end,
# named, after the removal.
set -euo pipefail
. "$(dirname "$0")/env.sh"

[ $# -ge 1 ] && [ -f "$1" ] || { echo "usage: $0 <project.wiz> [<url> [name=value ...]] [-- <url> ...]..." >&2; exit 2; }
project=$(realpath "$1")
shift
# The application's title: [title] name= of the project.
title=$(tr -d '\r' <"$project" | awk '/^[ \t]*\[/ { section = tolower($0); next }
  section ~ /^[ \t]*\[title\]/ && tolower(substr($0, 1, 5)) == "name=" { print substr($0, 6); exit }')
[ -n "$title" ] || { echo "$project names no application: [title] name= is missing" >&2; exit 1; }
name=$(basename "$project" .wiz)
out="$QM_BUILD/own-site/$name"

echo "== Building the programs"
"$QM_ROOT/scripts/bootstrap.sh"
"$QM_ROOT/scripts/build.sh" programs
W="$QM_ROOT/scripts/wine-run"
win() { winepath -w "$1"; }

echo "== Building the run file and the setup package into $out"
rm -rf "$out" && mkdir -p "$out"
"$W" "$QM_BUILD/builder/packtool.exe" run "$(win "$project")" "$(win "$out/$name.exe")" </dev/null
"$W" "$QM_BUILD/builder/packtool.exe" setup "$(win "$project")" "$(win "$out/Setup.exe")" </dev/null
# A run file serves the files of its own folder: the site goes beside it.
cp -r "$(dirname "$project")/." "$out/"
rm -f "$out/$(basename "$project")"

echo "== Registering the page engine in the prefix $WINEPREFIX"
"$W" regsvr32 /s "$(win "$QM_BUILD/engine/Fennoway2.dll")" </dev/null

echo "== Starting the run file $out/$name.exe"
log="$WINEPREFIX/drive_c/Quillmarsh.log"
rm -f "$log"
(cd "$out" && exec "$W" "$name.exe" /log </dev/null >/dev/null 2>&1) &
runfile=$!
# Only when the script stops half-way: the run file it started is ended with it.
trap '[ -z "$runfile" ] || kill "$runfile" 2>/dev/null || true' EXIT
# Its log says when its window is open and when the browser control has had its home page.
for _ in $(seq 1 600); do
  grep -aq -e "NavigateError with" -e "DocumentComplete" "$log" 2>/dev/null && break
  kill -0 "$runfile" 2>/dev/null || break
  sleep 0.2
done
if ! grep -aq -e "NavigateError with" -e "DocumentComplete" "$log" 2>/dev/null; then
  echo "The run file did not open its window and home page; its log ($log):" >&2
  tr -d '\r' <"$log" >&2 2>/dev/null || true
  exit 1
fi
echo "Its window \"$title\" is open and its home page was requested."

# The requests through the engine, bound as the run file binds it, with the run file's
# settings: all of them in one run of pagerequest, so that they share one engine and its
# Session as a browser's pages do.
[ $# -gt 0 ] || set -- "$(tr -d '\r' <"$project" | awk '/^[ \t]*\[/ { section = tolower($0); next }
  section ~ /^[ \t]*\[urls\]/ && tolower(substr($0, 1, 5)) == "home=" { print substr($0, 6); exit }')"
[ "$1" != "--" ] || shift
errors=$(mktemp "${TMPDIR:-/tmp}/own-site.XXXXXX")
trap '[ -z "$runfile" ] || kill "$runfile" 2>/dev/null || true; rm -f "$errors"' EXIT
# requests <run file> <what>: requests every url of the command line from the run file's site
# and prints the answers; the urls that failed, named by pagerequest's sentences, are in
# $failed afterwards.
failed=
requests() {
  echo "== Requesting from $2: $(printf '%s ' "${@:3}")"
  local status=0
  "$W" "$QM_BUILD/browser/pagerequest.exe" "$(win "$1")" "${@:3}" </dev/null 2>"$errors" | tr -d '\r' || status=$?
  echo
  tr -d '\r' <"$errors" >&2
  failed=
  if [ $status -ne 0 ]; then
    failed=$(tr -d '\r' <"$errors" | sed -n 's/^pagerequest: \(http[^ ]*\): .*/\1/p' | tr '\n' ' ')
    failed=${failed:-"(pagerequest ended with $status)"}
  fi
}
requests "$out/$name.exe" "the run file's folder" "$@"
undelivered=$failed

echo "== Closing the run file"
"$W" "$QM_BUILD/browser/quillmarsh_close.exe" "$title" 60 </dev/null | tr -d '\r'
status=0
wait "$runfile" || status=$?
runfile=
[ $status -eq 0 ] || { echo "The run file ended with exit code $status." >&2; exit 1; }

echo "== Installing $out/Setup.exe"
installed=$("$W" "$QM_BUILD/setup/setup_headless.exe" install "$(win "$out/Setup.exe")" </dev/null | tr -d '\r') ||
  { echo "$installed"; exit 1; }
echo "$installed"
# The installation serves only what the package carries: every url again, from the installed
# program (<title>.exe in the installation folder, a run file serving its own folder).
# setup_headless names the folder on a line of its own, in English or Polish as its locale.
folder=$(sed -n -e 's/^Installing into \(.*\)$/\1/p' -e 's/^Instalacja w folderze \(.*\)$/\1/p' <<<"$installed" | tail -1)
[ -n "$folder" ] || { echo "Setup named no installation folder." >&2; exit 1; }
installation=$(winepath -u "$folder")
listing() { (cd "$installation" && find . -mindepth 1 | LC_ALL=C sort); }
before=$(listing)
requests "$installation/$title.exe" "the installation in $folder" "$@"
unserved=$failed
# What the requests wrote into the installation (a page that keeps a file beside itself) is
# not the installation's: Uninstall rightly leaves it, and the folder with it. It was the
# road's own doing, so the road takes it away again, saying what, before the removal.
wrote=$(LC_ALL=C comm -13 <(echo "$before") <(listing))
if [ -n "$wrote" ]; then
  echo "== Deleting what the requests wrote into the installation: $(tr '\n' ' ' <<<"$wrote")"
  (cd "$installation" && LC_ALL=C sort -r <<<"$wrote" | while read -r made; do rm -rf -- "$made"; done)
fi

echo "== Removing the installation of \"$title\""
"$W" "$QM_BUILD/setup/setup_headless.exe" remove "$title" </dev/null | tr -d '\r'

status=0
if [ -n "$undelivered" ]; then
  echo "Not served by the run file's folder (not delivered, or ended by a script error): $undelivered" >&2
  status=1
fi
if [ -n "$unserved" ]; then
  echo "Not served by the installation (a page not in the project's [files] is not installed): $unserved" >&2
  status=1
fi
exit $status
