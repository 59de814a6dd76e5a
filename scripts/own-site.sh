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
# serves only what the package carries) and removes the installation again, and with it what
# the run file's trial left in the registry. Every step stops the script when it fails; a url
# that either site does not serve makes it fail at the end, named with the reason, after the
# removal.
set -euo pipefail
. "$(dirname "$0")/env.sh"

usage="usage: $0 <project.wiz> [<url> [name=value ...]] [-- <url> [name=value ...]]..."
for arg in "$@"; do
  case $arg in
    --help|-h)
      cat <<EOF
$usage

Takes your own site's road headless, from the clone's root: builds the programs, makes the
project's run file and setup package in build/own-site/<project>/ with the site (the project
file's folder) beside the run file, starts the run file, requests each url through the page
engine and prints what the page produced (GET, or POST with the name=value fields given; the
project's home page when no url is given; the requests share one Session, as a browser's pages
do), closes the run file, installs the setup package, requests the same urls from the
installation (which serves only what the project's [files] names) and removes it again.

Before it builds it names each page and the project file saved as UTF-8 (letters beyond ASCII
in UTF-8, or charset=utf-8 declared): they are read in the system's ANSI code page. After the
removal it names each url that the run file's folder or the installation did not serve, and
why: not delivered, no such page, not installed, ended by a script error or by its time-out.

It needs the project file and its site, the packages of scripts/bootstrap.sh (it runs it) and
room for the build (QM_BUILD, build/ of the clone) and the wine prefix (QM_STATE,
~/.cache/quillmarsh unless set). QM_JOBS sets the build's job count. Polish letters need
LC_ALL=pl_PL.UTF-8.

Exit codes: 0 both sites served every url; 1 a step failed or a url was not served; 2 a command
line it cannot use.
EOF
      exit 0 ;;
  esac
done
[ $# -ge 1 ] || { echo "$0: no project file given" >&2; echo "$usage" >&2; exit 2; }
[ -f "$1" ] || { echo "$0: no project file $1" >&2; echo "$usage" >&2; exit 2; }
project=$(realpath "$1")
shift
# The application's title: [title] name= of the project, in the project's code page.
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

# The project file and the pages are read in the system's ANSI code page, the one of the
# locale wine runs under (windows-1250 under pl_PL.UTF-8, windows-1252 under C.UTF-8). The
# title goes to the programs below in the terminal's encoding, as every argument does.
acp=$("$W" reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP </dev/null 2>/dev/null |
  tr -d '\r' | awk '$1 == "ACP" { print $3 }')
acp=${acp:-1252}
title=$(printf '%s' "$title" | iconv -f "CP$acp" -t UTF-8 2>/dev/null) || true
[ -n "$title" ] || { echo "$project: the title cannot be read in the code page $acp" >&2; exit 1; }

# A page saved as UTF-8 (what most editors write) comes out garbled, without a word from any
# program: such files are named before the build.
site=$(dirname "$project")
echo "== Checking the encoding of the project file and the pages in $site"
utf8=
while IFS= read -r -d '' file; do
  why=
  if LC_ALL=C grep -q $'[\x80-\xFF]' "$file" && iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1; then
    why="letters beyond ASCII saved as UTF-8"
  fi
  if LC_ALL=C grep -qiE "charset[[:space:]]*=[[:space:]]*[\"']?utf-?8" "$file"; then
    why="${why:+$why; }it declares charset=utf-8"
  fi
  [ -z "$why" ] || utf8+="  ${file#"$site/"}: $why"$'\n'
done < <(find "$site" -type f \( -iname '*.wiz' -o -iname '*.asp' -o -iname '*.asa' -o -iname '*.inc' \
  -o -iname '*.htm' -o -iname '*.html' -o -iname '*.css' -o -iname '*.js' -o -iname '*.txt' -o -iname '*.xml' \) \
  -print0 | LC_ALL=C sort -z)
if [ -n "$utf8" ]; then
  echo "These files are UTF-8, but the project file and the pages are read in the system's code page" \
    "(windows-$acp here), so their letters beyond ASCII come out garbled; save them in windows-$acp" \
    "(and declare charset=windows-$acp), for instance" \
    "iconv -f UTF-8 -t WINDOWS-$acp page.asp >page.new && mv page.new page.asp:"
  printf '%s' "$utf8"
else
  echo "None is saved as UTF-8."
fi

echo "== Building the run file and the setup package into $out"
rm -rf "$out" && mkdir -p "$out"
"$W" "$QM_BUILD/builder/packtool.exe" run "$(win "$project")" "$(win "$out/$name.exe")" </dev/null
"$W" "$QM_BUILD/builder/packtool.exe" setup "$(win "$project")" "$(win "$out/Setup.exe")" </dev/null
# A run file serves the files of its own folder: the site goes beside it.
cp -r "$(dirname "$project")/." "$out/"
rm -f "$out/$(basename "$project")"

echo "== Registering the page engine in the prefix $WINEPREFIX"
"$W" regsvr32 /s "$(win "$QM_BUILD/engine/Fennoway2.dll")" </dev/null

# What the run file's trial leaves in the registry (its title's key under the maker's, with the
# window's place) is taken away after the removal when it was not there before.
app_key="HKLM\\SOFTWARE\\Dovrane\\$title"
has_key() { "$W" reg query "$1" </dev/null >/dev/null 2>&1; }
app_key_before=0; has_key "$app_key" && app_key_before=1
maker_key_before=0; has_key 'HKLM\SOFTWARE\Dovrane' && maker_key_before=1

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
# and prints the answers; the urls that failed are in $failed afterwards, one a line with the
# reason pagerequest's sentence gives ("<url>: <reason>").
failed=
requests() {
  echo "== Requesting from $2: $(printf '%s ' "${@:3}")"
  local status=0
  "$W" "$QM_BUILD/browser/pagerequest.exe" "$(win "$1")" "${@:3}" </dev/null 2>"$errors" | tr -d '\r' || status=$?
  echo
  tr -d '\r' <"$errors" >&2
  failed=
  if [ $status -ne 0 ]; then
    failed=$(tr -d '\r' <"$errors" | sed -n 's/^pagerequest: \(http[^ ]*: .*\)$/\1/p')
    failed=${failed:-"(pagerequest ended with $status: $(tr -d '\r' <"$errors" | head -n1))"}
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

if [ $app_key_before = 0 ] && has_key "$app_key"; then
  echo "== Removing what the run file's trial left in the registry: $app_key"
  "$W" reg delete "$app_key" /f </dev/null >/dev/null 2>&1 || true
  # The maker's key too when the trial made it and nothing else is in it now.
  if [ $maker_key_before = 0 ] &&
     [ "$("$W" reg query 'HKLM\SOFTWARE\Dovrane' </dev/null 2>/dev/null | tr -d '\r' | grep -c .)" -le 1 ]; then
    "$W" reg delete 'HKLM\SOFTWARE\Dovrane' /f </dev/null >/dev/null 2>&1 || true
  fi
fi

status=0
if [ -n "$undelivered" ]; then
  echo "Not served by the run file's folder:" >&2
  sed 's/^/  /' <<<"$undelivered" >&2
  status=1
fi
if [ -n "$unserved" ]; then
  echo "Not served by the installation:" >&2
  while IFS= read -r line; do
    url=${line%%: *}
    # A page the run file's folder served that the installation does not have: it is not in
    # the project's [files], so Setup did not install it.
    if [[ $line == *": no such page in the site "* ]] && ! grep -qF -- "$url: " <<<"$undelivered"; then
      line="$url: not installed: the run file's folder served it, but the project's [files] does not name it"
    fi
    echo "  $line"
  done <<<"$unserved" >&2
  status=1
fi
exit $status
