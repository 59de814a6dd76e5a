#!/usr/bin/env bash
# The README's own-site recipe, run as the README writes it (its scripts/own-site.sh command,
# from the clone's root) on the sample project, and what it printed checked: the pages the
# engine produced for GET and POST, the run file's clean end, the installation and its removal.
#   own_site_test.sh <build folder>
set -uo pipefail
export QM_BUILD=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/env.sh
# The recipe registers the engine, installs and removes: it does so in a private copy of the
# test prefix, since other tests of the same run use the prefix itself and copy it as their
# template meanwhile.
. setup/tests/e2e/e2e-lib.sh
private_prefix
export WINEPREFIX_OVERRIDE=$WINEPREFIX

# The command as the README shows it: an indented line that starts the script, with the lines
# it continues onto.
command=$(awk '/^    scripts\/own-site\.sh / { on = 1 } on { sub(/^    /, ""); print; if (!/\\$/) exit }' README.md)
[ -n "$command" ] || { echo "FAILED: README.md shows no scripts/own-site.sh command"; exit 1; }
echo "The README's command: $command"
output=$(bash -c "$command" 2>&1)
status=$?
echo "$output"

failures=0
check() {  # check <what> <pattern>: the output holds a line matching the pattern
  if grep -qE -- "$2" <<<"$output"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
[ $status -eq 0 ] && echo "ok: the recipe ends with 0" || { echo "FAILED: the recipe ended with $status"; failures=$((failures + 1)); }
check "the home page ran (GET)" '<p>Welcome! Today is '
check "the order form took the query string (GET)" '^GET http://home/order\.asp\?plant=Fern$'
check "the order form's field holds it" '<p>Plant: <input name="plant" value="Fern"></p>'
check "the form's fields were posted" '^POST http://home/thanks\.asp plant=Fern&quantity=2&customer=Ada\+Lovelace$'
check "the answer page read them" '<h1>Thank you, Ada Lovelace!</h1>'
check "the pages were requested again from the installation" '^== Requesting from the installation in '
[ "$(grep -c '<h1>Thank you, Ada Lovelace!</h1>' <<<"$output")" -eq 2 ] && echo "ok: the installation served the answer page too" ||
  { echo "FAILED: the answer page was not served by both the run file's folder and the installation"; failures=$((failures + 1)); }
check "each page was delivered" '^Status: 0x00000000 '
check "the run file was closed and ended with 0" '^closed.*; exit code 0$'
check "the installation completed" 'the installation completed$'
check "the removal completed" '^The removal completed$'
if grep -q '^Status: ' <<<"$output" && ! grep '^Status: ' <<<"$output" | grep -vq '^Status: 0x00000000 '; then
  echo "ok: no request failed"
else
  echo "FAILED: a request failed or none was made"; failures=$((failures + 1))
fi
# Nothing of the installation stays: its entry in the programs list is gone.
if "$QM_ROOT/scripts/wine-run" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Garden Shop' \
    </dev/null >/dev/null 2>&1; then
  echo "FAILED: the programs list still holds Garden Shop"; failures=$((failures + 1))
else
  echo "ok: the programs list no longer holds Garden Shop"
fi
echo "$failures failure(s)"
[ $failures -eq 0 ]
