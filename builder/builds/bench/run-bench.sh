#!/usr/bin/env bash
# The setup-package build's benchmark: "packtool setup" of a site whose files are all
# CRC-flagged (so every file is read twice: for its CRC and for packing) against Info-ZIP's
# "zip -r -6 -D -X" of the same tree, wine's start-up cost measured and stated apart.
# Two trees: 2,000 files making 200 MB, and 5,000 files of 2 KB each; the second is also built
# with its progress going to a console (a terminal, through script(1)) against into a file.
# Usage: run-bench.sh <build dir> [rounds, default 3]
set -euo pipefail
BUILD=${1:?build dir}
ROUNDS=${2:-3}
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
RUN="$ROOT/scripts/wine-run"
PACKTOOL="$BUILD/builder/packtool.exe"
W=$(mktemp -d /tmp/buildbench.XXXXXX)
trap 'rm -rf "$W"' EXIT
win() { local p=${1//\//\\}; echo "Z:$p"; }
# Standard output goes to a file: /dev/null is a character device, which wine's C runtime
# treats as a console.
secs() { local s e; s=$(date +%s.%N); "$@" >"$W/stdout.txt"; e=$(date +%s.%N); echo "$e - $s" | bc; }
# The same with standard output on a terminal: wine gives the program a console.
secs_console() { local s e; s=$(date +%s.%N); script -qfec "$(printf '%q ' "$@")" /dev/null >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }
min() { echo "if ($1 < $2) $1 else $2" | bc; }

# A tree of text-like, compressible files in folders of 100 files each.
make_tree() {  # folder, files, bytes per file
    python3 - "$1" "$2" "$3" <<'PY'
import os, random, sys
root, files, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(5)
words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(4000)]
for i in range(files):
    folder = os.path.join(root, f"part{i // 100:03d}")
    os.makedirs(folder, exist_ok=True)
    out = bytearray()
    while len(out) < size:
        out += rnd.choice(words) + (b"\r\n" if rnd.random() < 0.1 else b" ")
    open(os.path.join(folder, f"page{i:05d}.htm"), "wb").write(out[:size])
PY
}

project() {  # tree folder, project file
    printf '[title]\r\nname=Bench\r\n[files]\r\npath001=%s\\\r\ntarget001=<PROGRAM DIR>\\\r\ncrc001=1\r\n' "$(win "$1")" > "$2"
}

wine_start() { secs "$RUN" "$PACKTOOL" verify "$(win "$W/none.ini")" || true; }
start=999999
for _ in 1 2 3 4 5; do start=$(min "$( { wine_start; } 2>/dev/null | tail -1)" "$start"); done

bench() {  # label, files, bytes per file
    local tree="$W/tree-$2" ours=999999 infozip=999999 a b
    make_tree "$tree" "$2" "$3"
    project "$tree" "$W/bench.wiz"
    for r in $(seq 1 "$ROUNDS"); do
        rm -f "$W/Setup.exe" "$W/infozip.zip"
        if (( r % 2 )); then
            a=$(secs "$RUN" "$PACKTOOL" setup "$(win "$W/bench.wiz")" "$(win "$W/Setup.exe")")
            b=$(cd "$tree" && secs zip -q -r -6 -D -X "$W/infozip.zip" .)
        else
            b=$(cd "$tree" && secs zip -q -r -6 -D -X "$W/infozip.zip" .)
            a=$(secs "$RUN" "$PACKTOOL" setup "$(win "$W/bench.wiz")" "$(win "$W/Setup.exe")")
        fi
        ours=$(min "$a" "$ours"); infozip=$(min "$b" "$infozip")
    done
    unzip -tq "$W/Setup.exe" >/dev/null
    printf '%s: packtool setup %.3f s (%.3f s without start-up), zip -r -6 -D -X %.3f s: ratio %.3f (%.3f without start-up)\n' \
        "$1" "$ours" "$(echo "$ours - $start" | bc)" "$infozip" "$(echo "$ours / $infozip" | bc -l)" \
        "$(echo "($ours - $start) / $infozip" | bc -l)"
    printf '%s: sizes: package %s bytes (its programs included), Info-ZIP %s bytes\n' "$1" \
        "$(stat -c %s "$W/Setup.exe")" "$(stat -c %s "$W/infozip.zip")"
    if [ "${4:-}" = console ]; then
        local console=999999 file=999999
        for r in $(seq 1 "$ROUNDS"); do
            a=$(secs_console "$RUN" "$PACKTOOL" setup "$(win "$W/bench.wiz")" "$(win "$W/Setup.exe")")
            b=$(secs "$RUN" "$PACKTOOL" setup "$(win "$W/bench.wiz")" "$(win "$W/Setup.exe")")
            console=$(min "$a" "$console"); file=$(min "$b" "$file")
        done
        printf '%s: packtool setup to the console %.3f s, into a file %.3f s: ratio %.3f\n' "$1" "$console" "$file" \
            "$(echo "$console / $file" | bc -l)"
    fi
    rm -rf "$tree"
}

printf 'best of %s rounds; wine start-up of a program: %.3f s\n' "$ROUNDS" "$start"
bench "2,000 files, 200 MB" 2000 104857
bench "5,000 files of 2 KB" 5000 2048 console
