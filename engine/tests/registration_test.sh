#!/usr/bin/env bash
# Registers the engine library with regsvr32, runs the COM tests against the registered
# classes, unregisters it and checks that nothing is left behind.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/env.sh"
run="$root/scripts/wine-run"
"$root/scripts/make-prefix.sh" || exit 1
dll=$(winepath -w "$1" 2>/dev/null)
tests=$2

"$run" regsvr32 /s "$dll"
status=0
"$run" "$tests" --gtest_filter=-Unregistered.* || status=1
"$run" regsvr32 /u /s "$dll" || status=1
QM_EXPECT_UNREGISTERED=1 "$run" "$tests" --gtest_filter=Unregistered.* || status=1
exit $status
