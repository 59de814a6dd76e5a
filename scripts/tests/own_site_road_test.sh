#!/usr/bin/env bash
# The own-site road as a new user takes it: a fresh home folder and the state folder it implies
# (so a wine prefix made from nothing by the project's scripts), and a small site of their own
# with a Session counter and a page that is in the project's folder:
#   1. missing from the project's [files], under pl_PL.UTF-8 with a Polish title, beside a page
#      that ends by its time-out, one that ends with a script error, one saved as UTF-8 and one
#      that declares charset=utf-8: the road names the UTF-8 pages before it builds, closes the
#      run file by its Polish title, and fails naming each page that was not served with its own
#      reason (the missing one not installed), after removing the installation and the title's
#      key that the run file's trial left;
#   2. with it in [files]: the road passes.
# Both times the requests of one road share the engine's Session (count 1, then count 2), and
# nothing is written into the home folder but the state folder the project keeps there.
#   own_site_road_test.sh <build folder>
set -uo pipefail
export QM_BUILD=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

work=$(mktemp -d /tmp/qm-road.XXXXXX)
export HOME=$work/home
mkdir -p "$HOME"
# The state folder is the one a user without QM_STATE gets: inside the home folder.
unset QM_STATE XDG_CACHE_HOME WINEPREFIX WINEPREFIX_OVERRIDE
. scripts/env.sh
kept="$HOME/.cache/quillmarsh"
cleanup() {
  [ -z "${watcher:-}" ] || kill "$watcher" 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Whatever appears in the home folder outside the state folder, at any moment of the roads (a
# shortcut lives there only between the installation and its removal).
strays=$work/strays
: >"$strays"
(
  while :; do
    find "$HOME" -mindepth 1 \( -path "$HOME/.cache" -o -path "$kept" -o -path "$kept/*" \) -prune -o -print \
      >>"$strays" 2>/dev/null
    sleep 0.2
  done
) &
watcher=$!

site=$work/site
mkdir -p "$site"
printf '%s' '<% Session("n") = Session("n") + 1 : Response.Write "count " & Session("n") %>' >"$site/count.asp"
printf '%s' '<% Response.Write "the extra page" %>' >"$site/extra.asp"
printf '%s' '<% Server.ScriptTimeout = 1 : Do : x = Request.QueryString("q") : Loop %>' >"$site/slow.asp"
printf '%s' '<% x = 1 / 0 %>' >"$site/broken.asp"
printf '%s' '<% Response.Write "Księga gości" %>' >"$site/utf8.asp"
printf '%s' '<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">' >"$site/declared.htm"
project() {  # project <title, in the project's code page> <with extra.asp in [files]: 0|1>
  printf '[title]\r\nname=%s\r\n[urls]\r\nhome=count.asp\r\n[server]\r\ncache=0\r\n' "$1"
  printf '[files]\r\npath001=count.asp\r\ntarget001=<PROGRAM DIR>\\\r\npath002=slow.asp\r\ntarget002=<PROGRAM DIR>\\\r\n'
  printf 'path003=broken.asp\r\ntarget003=<PROGRAM DIR>\\\r\n'
  [ "$2" = 0 ] || printf 'path004=extra.asp\r\ntarget004=<PROGRAM DIR>\\\r\n'
}

failures=0
check() {  # check <what> <condition...>
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
count() { grep -c -- "$1" <<<"$output"; }
not_listed() {
  ! scripts/wine-run reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$title" \
    </dev/null >/dev/null 2>&1
}
no_key() { ! scripts/wine-run reg query "HKLM\\SOFTWARE\\Dovrane\\$title" </dev/null >/dev/null 2>&1; }
# The lines of the road's closing report under its heading, up to the next heading.
report() { sed -n "/^$1:\$/,/^[^ ]/p" <<<"$output" | grep '^  '; }

for with in 0 1; do
  if [ "$with" = 0 ]; then
    # Under the Polish locale: the project holds the title in windows-1250.
    export LC_ALL=pl_PL.UTF-8
    title="Muzeum Łódź $$"
    project "$(printf '%s' "$title" | iconv -f UTF-8 -t CP1250)" 0 >"$site/road.wiz"
    requests=(count.asp -- extra.asp -- count.asp -- slow.asp -- broken.asp)
  else
    unset LC_ALL
    title="QmRoad $$"
    project "$title" 1 >"$site/road.wiz"
    requests=(count.asp -- extra.asp -- count.asp)
  fi
  echo "=== the road with extra.asp $([ "$with" = 1 ] && echo in || echo missing from) [files]"
  output=$(scripts/own-site.sh "$site/road.wiz" "${requests[@]}" 2>&1)
  status=$?
  echo "$output"
  check "the UTF-8 pages are named before the build" [ "$(sed -n '/^== Building the run file/q;/^  /p' <<<"$output")" = \
    "$(printf '  declared.htm: it declares charset=utf-8\n  utf8.asp: letters beyond ASCII saved as UTF-8')" ]
  check "the run file was closed by its title" grep -q '^closed' <<<"$output"
  check "the title's key that the run file's trial left is gone" no_key
  case $with in
    0)
      check "a page missing from [files] fails the road" [ $status -ne 0 ]
      check "the run file's folder: each page not served with its own reason" [ "$(report "Not served by the run file's folder" |
        sed 's/(0x[0-9A-F]*)/(code)/')" = "$(printf '%s\n' \
        "  http://home/slow.asp: the page was ended by its time-out: it was delivered with the time-out report in place of the rest of its output." \
        "  http://home/broken.asp: the page ended with a script error (code), reported in its output.")" ]
      check "the installation: the page missing from [files] not installed, the others as before" \
        [ "$(report "Not served by the installation" | sed 's/(0x[0-9A-F]*)/(code)/')" = "$(printf '%s\n' \
        "  http://home/extra.asp: not installed: the run file's folder served it, but the project's [files] does not name it" \
        "  http://home/slow.asp: the page was ended by its time-out: it was delivered with the time-out report in place of the rest of its output." \
        "  http://home/broken.asp: the page ended with a script error (code), reported in its output.")" ]
      check "the installation's answer for it is: no such page" \
        grep -q '^pagerequest: http://home/extra\.asp: no such page in the site' <<<"$output"
      check "the run file's folder delivered every page, the installation all but that one" \
        [ "$(count '^Status: 0x00000000 ')" -eq 9 ]
      sessions="count 1|the extra page|count 2|count 1|count 2|"
      ;;
    1)
      check "with the page in [files] the road passes" [ $status -eq 0 ]
      check "both sites served every page" [ "$(count '^Status: 0x00000000 ')" -eq 6 ]
      sessions="count 1|the extra page|count 2|count 1|the extra page|count 2|"
      ;;
  esac
  check "the requests of each site share one Session: $sessions" \
    [ "$(grep -E '^(count [0-9]+|the extra page)$' <<<"$output" | tr '\n' '|')" = "$sessions" ]
  # setup_headless speaks the locale's language.
  check "the removal completed" grep -qE '^(The removal completed|Deinstalacja ukończona)$' <<<"$output"
  check "the programs list no longer holds the title" not_listed
done

kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
watcher=
check "the prefix was made in the state folder" [ -d "$kept/prefix-null/drive_c" ]
check "nothing was written into the home folder but the state folder: $(sort -u "$strays" | head -5 | tr '\n' ' ')" \
  [ ! -s "$strays" ]
echo "$failures failure(s)"
[ $failures -eq 0 ]
