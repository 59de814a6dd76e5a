#!/usr/bin/env bash
# The archive layer's benchmark: zipbench (the layer against raw zlib, in one process), then
# the layer's ziptool against Info-ZIP zip and unzip on the same tree, wine's start-up cost
# measured and stated apart. Usage: run-bench.sh <build dir> [megabytes, default 200] [rounds, default 5]
set -euo pipefail
BUILD=${1:?build dir}
MB=${2:-200}
ROUNDS=${3:-5}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
RUN="$ROOT/scripts/wine-run"
W=$(mktemp -d /tmp/zipbench.XXXXXX)
trap 'rm -rf "$W"' EXIT
win() { local p=${1//\//\\}; echo "Z:$p"; }
secs() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }

"$RUN" "$BUILD/zip/zipbench.exe" generate "$(win "$W/tree")" "$MB"
"$RUN" "$BUILD/zip/zipbench.exe" run "$(win "$W/tree")" "$(win "$W/work")" "$ROUNDS"

entries=()
while IFS= read -r p; do entries+=("$(win "$W/tree/$p")=$p"); done < <(cd "$W/tree" && find . -type f | sed 's#^\./##' | sort)

wine_start() { secs "$RUN" "$BUILD/zip/ziptool.exe" list "$(win "$W/empty.zip")"; }
# Both sides write the same files with no directory entries and no extra fields (-D -X:
# ours writes neither) at level 6, and extract them with times and attributes.
zip_ours() { rm -f "$W/ours.zip"; secs "$RUN" "$BUILD/zip/ziptool.exe" create "$(win "$W/ours.zip")" -l 6 "${entries[@]}"; }
zip_infozip() { rm -f "$W/infozip.zip"; (cd "$W/tree" && secs zip -q -r -D -X -6 "$W/infozip.zip" .); }
unzip_ours() { rm -rf "$W/o"; secs "$RUN" "$BUILD/zip/ziptool.exe" extract "$(win "$W/ours.zip")" "$(win "$W/o")"; }
unzip_infozip() { rm -rf "$W/i"; mkdir "$W/i"; (cd "$W/i" && secs unzip -q "$W/infozip.zip"); }

python3 -c "import zipfile; zipfile.ZipFile('$W/empty.zip', 'w').close()"
min() { echo "if ($1 < $2) $1 else $2" | bc; }
max() { echo "if ($1 > $2) $1 else $2" | bc; }
start=999999
for _ in 1 2 3 4 5; do start=$(min "$(wine_start)" "$start"); done
# Rounds in alternating order; the best of each side counts, the spread of the single rounds'
# ratios (start-up taken off ours) shows the noise.
zo=999999; zi=999999; uo=999999; ui=999999
zlo=999999; zhi=0; ulo=999999; uhi=0
for r in $(seq 1 "$ROUNDS"); do
    if (( r % 2 )); then a=$(zip_ours); b=$(zip_infozip); else b=$(zip_infozip); a=$(zip_ours); fi
    zo=$(min "$a" "$zo"); zi=$(min "$b" "$zi")
    q=$(echo "($a - $start) / $b" | bc -l); zlo=$(min "$q" "$zlo"); zhi=$(max "$q" "$zhi")
    if (( r % 2 )); then a=$(unzip_ours); b=$(unzip_infozip); else b=$(unzip_infozip); a=$(unzip_ours); fi
    uo=$(min "$a" "$uo"); ui=$(min "$b" "$ui")
    q=$(echo "($a - $start) / $b" | bc -l); ulo=$(min "$q" "$ulo"); uhi=$(max "$q" "$uhi")
done
diff -r "$W/tree" "$W/o" && diff -r "$W/tree" "$W/i"
printf 'best of %s rounds; wine start-up of a program: %.3f s\n' "$ROUNDS" "$start"
printf 'write: ziptool %.3f s (%.3f s without start-up), Info-ZIP zip %.3f s: ratio %.3f (%.3f without start-up; single rounds %.3f-%.3f)\n' \
    "$zo" "$(echo "$zo - $start" | bc)" "$zi" "$(echo "$zo / $zi" | bc -l)" "$(echo "($zo - $start) / $zi" | bc -l)" "$zlo" "$zhi"
printf 'read:  ziptool %.3f s (%.3f s without start-up), Info-ZIP unzip %.3f s: ratio %.3f (%.3f without start-up; single rounds %.3f-%.3f)\n' \
    "$uo" "$(echo "$uo - $start" | bc)" "$ui" "$(echo "$uo / $ui" | bc -l)" "$(echo "($uo - $start) / $ui" | bc -l)" "$ulo" "$uhi"
printf 'sizes: ours %s bytes, Info-ZIP %s bytes\n' "$(stat -c %s "$W/ours.zip")" "$(stat -c %s "$W/infozip.zip")"
