#!/usr/bin/env bash
# The installation engine against unzip of the same archive and against the archive layer's
# own extraction, in the same run; wine's start-up is measured and stated apart.
set -euo pipefail
. "$(dirname "$0")/../../scripts/env.sh"
"$QM_ROOT/scripts/make-prefix.sh"
bench="$QM_BUILD/setup/setup_bench.exe"
[ -f "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
work=$(mktemp -d /tmp/qm-setup-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
run() { "$QM_ROOT/scripts/wine-run" "$@"; }
run "$bench" make "$(winepath -w "$work/package.exe")"
echo "package: $(ls -l "$work/package.exe" | awk '{print $5}') bytes, 1000 files, 50 MB"

t0=$(date +%s.%N); run "$bench" nothing; t1=$(date +%s.%N)
startup=$(echo "$t1 - $t0" | bc)
# unzip: the best of three, after one that warms the caches.
unzip_s=
for round in 0 1 2 3; do
  rm -rf "$work/unzip"
  t0=$(date +%s.%N); unzip -qq -o "$work/package.exe" -x .index -d "$work/unzip" 2>/dev/null || true; t1=$(date +%s.%N)
  t=$(echo "$t1 - $t0" | bc)
  [ $round = 0 ] && continue
  if [ -z "$unzip_s" ] || [ "$(echo "$t < $unzip_s" | bc)" = 1 ]; then unzip_s=$t; fi
done
out=$(run "$bench" run "$(winepath -w "$work/package.exe")" "$(winepath -w "$work/app")" | tr -d '\r')
zip_s=$(echo "$out" | awk '/^zip/ {print $2}')
engine_s=$(echo "$out" | awk '/^engine/ {print $2}')
printf 'wine start-up (apart): %.3f s\n' "$startup"
printf 'unzip: %.3f s   zip layer: %.3f s   installation engine: %.3f s\n' "$unzip_s" "$zip_s" "$engine_s"
printf 'engine / unzip: %.2fx (at most 1.3x)\n' "$(echo "$engine_s / $unzip_s" | bc -l)"
printf 'engine / zip layer: %.2fx (at most 1.1x)\n' "$(echo "$engine_s / $zip_s" | bc -l)"

# The check start-up makes of every entry's data, so that a damaged package is refused before
# anything changes, against the installation of the same 2,000-file, 200 MB package.
rm -f "$work/package.exe"
run "$bench" make-large "$(winepath -w "$work/large.exe")"
out=$(run "$bench" check "$(winepath -w "$work/large.exe")" "$(winepath -w "$work/app")" | tr -d '\r')
install_s=$(echo "$out" | awk '/^install/ {print $2}')
check_s=$(echo "$out" | awk '/^check/ {print $2}')
printf 'package: 2000 files, 200 MB: installation %.3f s   start-up check %.3f s\n' "$install_s" "$check_s"
printf 'check / installation: %.2fx\n' "$(echo "$check_s / $install_s" | bc -l)"

# The roll-back's record on disk (a line written through to the system before each change)
# against the same installation without it, first and over an earlier installation.
out=$(run "$bench" record "$(winepath -w "$work/large.exe")" "$(winepath -w "$work/app")" | tr -d '\r')
read -r _ first_without first_with <<<"$(echo "$out" | grep '^first')"
read -r _ over_without over_with <<<"$(echo "$out" | grep '^over')"
printf 'first installation: %.3f s, with the record %.3f s: %.2fx (aim: at most 1.1x)\n' \
  "$first_without" "$first_with" "$(echo "$first_with / $first_without" | bc -l)"
printf 'over an earlier one: %.3f s, with the record %.3f s: %.2fx (aim: at most 1.1x)\n' \
  "$over_without" "$over_with" "$(echo "$over_with / $over_without" | bc -l)"
