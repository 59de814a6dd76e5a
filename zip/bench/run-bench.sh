#!/usr/bin/env bash
# The archive layer's benchmark: zipbench (the layer against raw zlib, in one process), then
# the layer's ziptool against Info-ZIP zip and unzip on the same tree, wine's start-up cost
# measured and stated apart. Usage: run-bench.sh <build dir> [megabytes, default 200]
set -euo pipefail
BUILD=${1:?build dir}
MB=${2:-200}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
RUN="$ROOT/scripts/wine-run"
W=$(mktemp -d /tmp/zipbench.XXXXXX)
trap 'rm -rf "$W"' EXIT
win() { local p=${1//\//\\}; echo "Z:$p"; }
secs() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }

"$RUN" "$BUILD/zip/zipbench.exe" generate "$(win "$W/tree")" "$MB"
"$RUN" "$BUILD/zip/zipbench.exe" run "$(win "$W/tree")" "$(win "$W/work")"

entries=()
while IFS= read -r p; do entries+=("$(win "$W/tree/$p")=$p"); done < <(cd "$W/tree" && find . -type f | sed 's#^\./##' | sort)

best() {  # best of three
    local b=999999 t
    for _ in 1 2 3; do t=$("$@"); b=$(echo "if ($t < $b) $t else $b" | bc); done
    echo "$b"
}
wine_start() { secs "$RUN" "$BUILD/zip/ziptool.exe" list "$(win "$W/empty.zip")"; }
zip_ours() { rm -f "$W/ours.zip"; secs "$RUN" "$BUILD/zip/ziptool.exe" create "$(win "$W/ours.zip")" -l 6 "${entries[@]}"; }
zip_infozip() { rm -f "$W/infozip.zip"; (cd "$W/tree" && secs zip -q -r -6 "$W/infozip.zip" .); }
unzip_ours() { rm -rf "$W/o"; secs "$RUN" "$BUILD/zip/ziptool.exe" extract "$(win "$W/ours.zip")" "$(win "$W/o")"; }
unzip_infozip() { rm -rf "$W/i"; mkdir "$W/i"; (cd "$W/i" && secs unzip -q "$W/infozip.zip"); }

python3 -c "import zipfile; zipfile.ZipFile('$W/empty.zip', 'w').close()"
start=$(best wine_start)
zo=$(best zip_ours); zi=$(best zip_infozip)
uo=$(best unzip_ours); ui=$(best unzip_infozip)
diff -r "$W/tree" "$W/o" && diff -r "$W/tree" "$W/i"
printf 'wine start-up of a program: %.3f s\n' "$start"
printf 'write: ziptool %.3f s (%.3f s without start-up), Info-ZIP zip %.3f s: ratio %.3f (%.3f without start-up)\n' \
    "$zo" "$(echo "$zo - $start" | bc)" "$zi" "$(echo "$zo / $zi" | bc -l)" "$(echo "($zo - $start) / $zi" | bc -l)"
printf 'read:  ziptool %.3f s (%.3f s without start-up), Info-ZIP unzip %.3f s: ratio %.3f (%.3f without start-up)\n' \
    "$uo" "$(echo "$uo - $start" | bc)" "$ui" "$(echo "$uo / $ui" | bc -l)" "$(echo "($uo - $start) / $ui" | bc -l)"
printf 'sizes: ours %s bytes, Info-ZIP %s bytes\n' "$(stat -c %s "$W/ours.zip")" "$(stat -c %s "$W/infozip.zip")"
