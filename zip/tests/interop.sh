#!/usr/bin/env bash
# Archives written by the layer are checked by Info-ZIP unzip, 7-Zip and Python's zipfile;
# archives written by those programs are read and extracted byte-identical by the layer.
# Arguments: ziptool.exe, the wine runner, this folder.
set -euo pipefail
TOOL=$1 WINERUN=$2 HERE=$3
T=$(mktemp -d /tmp/zipinterop.XXXXXX)
trap 'rm -rf "$T"' EXIT
export TZ=${TZ:-UTC}

win() { local p=${1//\//\\}; echo "Z:$p"; }
ziptool() { "$WINERUN" "$TOOL" "$@"; }
check() { python3 "$HERE/interop_check.py" "$@"; }
step() { echo "== $*"; }

# --- a source tree: text, incompressible bytes, an empty file, folders (one empty)
mkdir -p "$T/src/docs/deep" "$T/src/empty" "$T/src/bin"
python3 - "$T/src" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(7)
words = ["archive", "entry", "deflate", "volume", "header", "Setup", "package\r\n"]
def text(n): return " ".join(rnd.choice(words) for _ in range(n)).encode()
open(os.path.join(root, "readme.txt"), "wb").write(text(20000))
open(os.path.join(root, "docs", "guide.htm"), "wb").write(text(3000))
open(os.path.join(root, "docs", "deep", "tiny.txt"), "wb").write(b"abc")
open(os.path.join(root, "docs", "deep", "empty.dat"), "wb").write(b"")
open(os.path.join(root, "bin", "random.bin"), "wb").write(bytes(rnd.getrandbits(8) for _ in range(150000)))
PY
find "$T/src" -exec touch -d '2021-06-15 10:20:31' {} +
chmod 444 "$T/src/docs/guide.htm"

# The tree as ziptool arguments (folders too), in a fixed order.
entries=()
while IFS= read -r p; do entries+=("$(win "$T/src/$p")=$p"); done < <(cd "$T/src" && find . -mindepth 1 | sed 's#^\./##' | sort)

verify_ours() {  # archive, expected source tree
    local zip=$1 src=$2
    unzip -tq "$zip"
    7zz t "$zip" >/dev/null
    ziptool list "$(win "$zip")" | tr -d '\r' > "$zip.list"
    check check "$zip" "$zip.list" "$src"
    rm -rf "$T/x" && mkdir "$T/x" && (cd "$T/x" && unzip -q "$zip") && diff -r "$src" "$T/x"
    rm -rf "$T/x" && mkdir "$T/x" && 7zz x -o"$T/x" "$zip" >/dev/null && diff -r "$src" "$T/x"
}

step "ours, deflated"
ziptool create "$(win "$T/deflated.zip")" -l 6 "${entries[@]}"
verify_ours "$T/deflated.zip" "$T/src"

step "ours, stored"
ziptool create "$(win "$T/stored.zip")" -l 0 "${entries[@]}"
verify_ours "$T/stored.zip" "$T/src"
python3 -c "import zipfile,sys; assert all(i.compress_type==0 for i in zipfile.ZipFile(sys.argv[1]).infolist())" "$T/stored.zip"

step "ours, behind an executable image (offsets from the start of the file)"
cp "$TOOL" "$T/image.exe"
ziptool create "$(win "$T/package.exe")" -h "$(win "$T/image.exe")" "${entries[@]}"
cmp -n "$(stat -c %s "$T/image.exe")" "$T/image.exe" "$T/package.exe"
verify_ours "$T/package.exe" "$T/src"
out=$(unzip -t "$T/package.exe" 2>&1)
if grep -q "extra bytes" <<< "$out"; then echo "unzip had to adjust offsets"; exit 1; fi

step "ours, encrypted"
ziptool create "$(win "$T/locked.zip")" -p "s3cret" "${entries[@]}"
unzip -tq -P s3cret "$T/locked.zip"
7zz t -ps3cret "$T/locked.zip" >/dev/null

step "ours, on volumes of 40000 bytes, joined by Info-ZIP zip"
mkdir "$T/span"
ziptool create "$(win "$T/span/set.zip")" -v 40000 -s 0 "${entries[@]}"
ls "$T/span"
test -f "$T/span/set.000" && test -f "$T/span/set.zip"
[ "$(head -c 4 "$T/span/set.000" | od -An -tx1 | tr -d ' ')" = "504b0708" ]
# Info-ZIP names the volumes .z01, .z02 ... and the last one .zip.
mkdir "$T/split"
n=1
for v in "$T/span"/set.[0-9][0-9][0-9]; do cp "$v" "$(printf '%s/set.z%02d' "$T/split" "$n")"; n=$((n + 1)); done
cp "$T/span/set.zip" "$T/split/set.zip"
(cd "$T/split" && zip -q -s 0 set.zip --out "$T/joined.zip")
unzip -tq "$T/joined.zip"
7zz t "$T/joined.zip" >/dev/null
python3 -c "import zipfile,sys; assert zipfile.ZipFile(sys.argv[1]).testzip() is None" "$T/joined.zip"
rm -rf "$T/x" && mkdir "$T/x" && (cd "$T/x" && unzip -q "$T/joined.zip") && diff -r "$T/src" "$T/x"
# and our own reader takes the volumes back
rm -rf "$T/x" && ziptool extract "$(win "$T/span/set.zip")" "$(win "$T/x")" && diff -r "$T/src" "$T/x"

verify_theirs() {  # archive [password]
    local zip=$1 pw=${2:-}
    local opts=()
    [ -n "$pw" ] && opts=(-p "$pw")
    ziptool test "$(win "$zip")" "${opts[@]}"
    rm -rf "$T/x" && ziptool extract "$(win "$zip")" "$(win "$T/x")" "${opts[@]}"
    diff -r "$T/src" "$T/x"
    ziptool list "$(win "$zip")" | tr -d '\r' > "$zip.list"
    [ -n "$pw" ] || check check "$zip" "$zip.list" "$T/src"
}

step "Info-ZIP zip"
(cd "$T/src" && zip -qr "$T/infozip.zip" .)
verify_theirs "$T/infozip.zip"

step "Info-ZIP zip -P (traditional encryption)"
(cd "$T/src" && zip -qr -P pa55word "$T/infozip-locked.zip" .)
verify_theirs "$T/infozip-locked.zip" pa55word
if ziptool test "$(win "$T/infozip-locked.zip")" -p wrong 2> "$T/err"; then echo "wrong password accepted"; exit 1; fi
grep -q "CZipException 110" "$T/err"

step "Info-ZIP zip to a pipe (data descriptors)"
(cd "$T/src" && zip -qr - . | cat > "$T/infozip-stream.zip")
check descriptors "$T/infozip-stream.zip"
verify_theirs "$T/infozip-stream.zip"

step "7-Zip"
(cd "$T/src" && 7zz a -tzip "$T/7z.zip" . >/dev/null)
verify_theirs "$T/7z.zip"

step "Python zipfile: deflated, stored, streamed"
for kind in deflated stored streamed; do
    check make "$T/py-$kind.zip" "$T/src" "$kind"
    verify_theirs "$T/py-$kind.zip"
done
check descriptors "$T/py-streamed.zip"

step "Info-ZIP archive appended to an executable that reads itself"
cat "$TOOL" "$T/infozip.zip" > "$T/sfx.exe"
rm -rf "$T/x" && "$WINERUN" "$T/sfx.exe" self "$(win "$T/x")" && diff -r "$T/src" "$T/x"
verify_theirs "$T/sfx.exe"

echo "interoperability: all checks passed"
