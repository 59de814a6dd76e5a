#!/usr/bin/env bash
# The wizard end to end: a copy of the sample site and project, the real Packwright.exe under
# wine, and a second process that opens the project through the recent list, builds the run
# file and the setup package through the Build page's recent menus, and closes the wizard.
# Then the outputs are checked as packages. The project is left as a hand-written one may be,
# without a line end after its last line, and the wizard starts in a folder that holds another
# index.asp: the package must hold the project's own.
set -euo pipefail
export QM_BUILD=$1
. "$(dirname "$0")/../../../scripts/env.sh"
. "$QM_ROOT/scripts/wizard-sample.sh"

"$QM_ROOT/scripts/wine-run" cmd.exe /c exit  # a warm wine server for what follows
work=$(mktemp -d "$QM_BUILD/wizard-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
sample_copy "$work/site"
truncate -s -2 "$work/site/garden-shop.wiz"  # its last CR LF
mkdir -p "$work/out"
printf 'DECOY' > "$work/out/index.asp"
wizard_build_sample "$work/site" "$work/out" 600

for f in GardenShop.exe Setup.exe; do
  [ -s "$work/out/$f" ] || { echo "FAIL: $f was not written" >&2; exit 1; }
  unzip -tqq "$work/out/$f" 2>/dev/null || { echo "FAIL: $f is not a sound archive" >&2; exit 1; }
done
python3 - "$work/out" "$work/site" <<'PY'
import sys, zipfile
out, site = sys.argv[1], sys.argv[2]
run = zipfile.ZipFile(out + "/GardenShop.exe").namelist()
assert run[:2] == ["ini.ini", "crc"], run
setup = zipfile.ZipFile(out + "/Setup.exe")
names = setup.namelist()
assert names[-1] == ".index", names
for site_file in ["index.asp", "order.asp", "thanks.asp", "style.css", "plant.png", "logo.gif"]:
    assert site_file in names, (site_file, names)
assert setup.read("index.asp") == open(site + "/index.asp", "rb").read(), "not the project's index.asp"
script = setup.read(".index").decode("latin-1")
assert "title=Garden Shop" in script, script
ini = zipfile.ZipFile(out + "/GardenShop.exe").read("ini.ini").decode("latin-1")
assert "Garden Shop" in ini, ini
print("outputs checked:", len(run), "run file entries,", len(names), "setup entries")
PY
packtool="$QM_BUILD/builder/packtool.exe"
if [ -f "$packtool" ]; then
  python3 -c 'import sys,zipfile; open(sys.argv[2],"wb").write(zipfile.ZipFile(sys.argv[1]).read("ini.ini"))' \
    "$work/out/GardenShop.exe" "$work/ini.ini"
  "$QM_ROOT/scripts/wine-run" "$packtool" verify "$(winepath -w "$work/ini.ini")"
fi
