#!/usr/bin/env bash
# The own-site road as a new user takes it: a fresh home folder and the state folder it implies
# (so a wine prefix made from nothing by the project's scripts), and a small site of their own
# with a Session counter and a page that is in the project's folder:
#   1. missing from the project's [files]: the run file's folder serves it, the installation
#      does not, and the road fails naming it, after removing the installation;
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
title="QmRoad $$"
printf '%s' '<% Session("n") = Session("n") + 1 : Response.Write "count " & Session("n") %>' >"$site/count.asp"
printf '%s' '<% Response.Write "the extra page" %>' >"$site/extra.asp"
project() {  # project <with extra.asp in [files]: 0|1>
  printf '[title]\r\nname=%s\r\n[urls]\r\nhome=count.asp\r\n[server]\r\ncache=0\r\n' "$title"
  printf '[files]\r\npath001=count.asp\r\ntarget001=<PROGRAM DIR>\\\r\n'
  [ "$1" = 0 ] || printf 'path002=extra.asp\r\ntarget002=<PROGRAM DIR>\\\r\n'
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

for with in 0 1; do
  project "$with" >"$site/road.wiz"
  echo "=== the road with extra.asp $([ "$with" = 1 ] && echo in || echo missing from) [files]"
  output=$(scripts/own-site.sh "$site/road.wiz" count.asp -- extra.asp -- count.asp 2>&1)
  status=$?
  echo "$output"
  case $with in
    0)
      check "a page missing from [files] fails the road" [ $status -ne 0 ]
      check "the road names it as not served by the installation" \
        grep -qE '^Not served by the installation.*: http://home/extra\.asp $' <<<"$output"
      check "the installation's answer for it is: no such page" \
        grep -q '^pagerequest: http://home/extra\.asp: no such page in the site' <<<"$output"
      check "the run file's folder served every page, the installation all but that one" \
        [ "$(count '^Status: 0x00000000 ')" -eq 5 ]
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
  check "the removal completed" grep -q '^The removal completed$' <<<"$output"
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
