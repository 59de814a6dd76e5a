#!/usr/bin/env bash
# Installation and removal end to end: in a private copy of the test prefix, packtool builds a
# reference package from a small project, the prefix is photographed (every file under drive_c
# with its size and hash, every folder and link, and HKLM and HKCU as `wine reg export` writes
# them, which has no time stamps), the real Setup.exe installs the package driven by a second
# process (uninstall_driver.exe), and "uninstaller --remove" with the real Uninstall.exe takes
# it away again. The system's next start is then played (the moves recorded for it made:
# Uninstall's temporary copy goes then), and the prefix must equal its photograph, apart from
# the exceptions below.
#   uninstall_e2e.sh <build folder> <scenario>
# Scenarios: en, blanks (a title and a temporary folder with blanks), pl, rollback-run,
# reinstall-short (a reinstallation with the folder typed by its short name),
# rollback-overwrite, rollback-icons, reinstall, shared (two applications share the system
# engine library), shared-registered (the same with the engine registered from the build folder
# before), road (the engine registered from the build folder before, a file installed
# outside the installation, a drive root refused and a destination typed with "/", values the
# program wrote into its own key), own-engines (three applications, each with the engine library
# in its own folder, the engine registered from the build folder before; removed in an order
# that leaves the registration to the copy in use), title-clash (a package titled so that its
# program file would be uninstall.exe, refused by Setup before it changes anything),
# reinstall-stopped (a reinstallation cancelled on its last step), together-one and together-two
# (two Setups started together into one folder or two: one installs, one says that another
# runs; then a Setup left on its first step makes the removal say that one runs, and once it is
# killed the removal goes ahead), blocked (folders where the package puts a file and Setup its
# program file: setup_headless gives up, and No at the retry questions installs the rest, the two
# named as not installed), deep (a path too long in the folder
# typed: refused at the Destination step, then installed into a shorter one), held and held-setup (a
# reinstallation while another program holds the program file and then the new pages, left with
# Abort: the removal, or the next Setup and then the removal, finish its roll-back first),
# killed-<early|half|late>-<remove|setup> (a reinstallation of 300 pages ended by force early,
# half way or near its end, then the removal, or the next Setup and then the removal),
# end-killed-<remove|setup> (a reinstallation ended by force once its Install step is done),
# cut-first (a first installation ended so, its roll-back cut after its registry lines),
# steps-failed (Setup ended at a data source's error, then a Setup that names each failed step),
# record-hostile (hostile records read by Setup and by Uninstall), long-reinstall (a 258-character
# path installed twice), child-setup (an extra installer that is a Setup of ours runs under its
# parent's lock),
# elsewhere (the same title
# into another folder, refused), removal-killed-<early|half|late> (the removal of 300 pages
# ended by force after 10, 150 or 290, then the removal again from the programs list;
# removal-killed-half-setup: the next Setup finishes it first, then installs, then the removal),
# removal-held (a page held by another program through the removal: it and its folders are
# deleted at the next start, which the report and Uninstall's exit code say),
# first-killed-count (a first installation ended by force right after it counted the engine
# library in the system folder, then the next Setup and the removal), first-killed-entry (a
# first installation ended by force once its entry in the programs list was made, then the
# removal), headless-en, headless-pl (installed in Polish under pl_PL.UTF-8, removed under
# C.UTF-8) and headless-many (3,000 pages, a report longer than 65,536 characters):
# setup_headless installs and removes, damaged (each damaged package of damage_package.py run over
# the installation), process (Uninstall.exe's own behaviour, no snapshot). The last three but
# one also compare the prefix after the installation with the prefix after what stopped: the
# earlier installation must be there as it was.
set -euo pipefail
build=$1 scenario=$2
. "$(dirname "$0")/e2e-lib.sh"
private_prefix
lang=en
[ "$scenario" = pl ] && lang=pl
locale=$(locale_for "$lang")
driver="$build/setup/uninstall_driver.exe"
run() { LC_ALL=$locale wine "$driver" "$@" </dev/null; }

if [ "$scenario" = process ]; then
  run process "$(winepath -w "$build/setup")"
  exit
fi

c=$WINEPREFIX/drive_c
# The template's temporary files belong to the tests that ran in it while it was copied (the
# engine library, once loaded here, would remove their working folders as stale ones).
find "$c/users" -mindepth 3 -maxdepth 3 -path '*/Temp/*' -exec rm -rf {} +

# The stand-in ODBC driver: it records each request in odbc-driver.log beside itself.
mkdir -p "$c/qmtest"
cp "$build/setup/odbc_test_driver.dll" "$c/qmtest/"
for v in Driver Setup; do
  wine reg add 'HKLM\Software\ODBC\ODBCINST.INI\Qm Test Driver' /v $v /d 'C:\qmtest\odbc_test_driver.dll' /f \
    >/dev/null 2>&1
done

# As on a machine that has seen no application of ours: Setup makes the company key, and the
# engine library is not registered nor in the system folder (earlier tests may have left them in
# the template prefix, and own_site_recipe installs an application into it while other tests
# copy it: a system library copied without its count would be kept as another's).
wine reg delete 'HKLM\SOFTWARE\Dovrane' /f >/dev/null 2>&1 || true
wine regsvr32 /u /s "$(winepath -w "$build/engine/Fennoway2.dll")" </dev/null >/dev/null 2>&1 || true
wine regsvr32 /u /s 'C:\windows\system32\Fennoway2.dll' </dev/null >/dev/null 2>&1 || true
rm -f "$c/windows/system32/Fennoway2.dll"
wine reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /v 'C:\windows\system32\Fennoway2.dll' /f \
  >/dev/null 2>&1 || true

# The test library keeps its key once made (only its value comes and goes with its
# registration): the key is there before, as after any earlier use of the library.
wine reg add 'HKLM\Software\QmSetupFixture' /f >/dev/null 2>&1

# project <title> <language 0|1>: a site with pages in folders and a data file, a library
# that registers itself, both licences, a data source; built into "C:\pkg\<title> Setup.exe".
project() {
  local title=$1 language=$2 src="$c/qmsrc/$1"
  mkdir -p "$src/site/img" "$src/site/data" "$c/pkg"
  printf '<%% Response.Write "Welcome" %%>\r\n' > "$src/site/default.asp"
  if [ -n "$many" ]; then
    mkdir -p "$src/site/pages"
    for i in $(seq -w 1 "$many"); do printf '<%% Response.Write "Page %s" %%>\r\n' "$i" > "$src/site/pages/p$i.asp"; done
  fi
  head -c 70000 /dev/urandom > "$src/site/img/logo.gif"
  printf 'shop data\r\n' > "$src/site/data/shop.mdb"
  cp "$build/setup/fixture_v1.dll" "$src/shopfix.dll"
  printf 'Licence of the shop.\r\n' > "$src/licence.txt"
  printf 'Licencja sklepu.\r\n' > "$src/licencja.txt"
  printf 'kept outside the installation\r\n' > "$src/extra.txt"
  # steps-failed: a library that does not register, an extra installer that does not start and a
  # data source whose driver is missing.
  [ -n "$failing" ] && { printf 'not a library\r\n' > "$src/broken.dll"; printf 'not a program\r\n' > "$c/pkg/bad-installer.exe"; }
  # long-reinstall: a page whose installed path is 258 characters long, in a folder of 244.
  local deep=
  if [ -n "$long" ]; then
    deep=$(printf 'd%.0s' $(seq 1 226))
    mkdir -p "$src/site/$deep"
    printf '<%% Response.Write "deep" %%>\r\n' > "$src/site/$deep/long-page.asp"
  fi
  local s="C:\\qmsrc\\$title"
  printf '%s\r\n' "[title]" "name=$title" "urlstyle=2" \
    "[setup]" "language=$language" "licence=$s\\licence.txt" "licence2=$s\\licencja.txt" \
    "defaultdir=<PROGRAM FILES>\\<PROJECT NAME>\\" \
    "[server]" "defaultpage1=default.asp" "[urls]" "home=default.asp" \
    "[files]" ${own_engine:+"localcomponents=1"} "path001=$s\\site\\" "target001=<PROGRAM DIR>\\" \
    "path002=$s\\shopfix.dll" "target002=<PROGRAM DIR>\\" "register002=1" \
    ${outside:+"path003=$s\\extra.txt" "target003=C:\\QmData\\"} \
    ${failing:+"path003=$s\\broken.dll" "target003=<PROGRAM DIR>\\" "register003=1"} \
    ${failing:+"[install]" "exe001=C:\\pkg\\bad-installer.exe"} \
    ${child:+"[install]" "exe001=C:\\pkg\\Garden Setup.exe"} \
    "[odbc]" "dsn001=${title// /}Data" "driver001=Qm Test Driver" \
    "attrib001=DSN=${title// /}Data\\0DESCRIPTION=$title data\\0DBQ=<PROGRAM DIR>\\site\\data\\shop.mdb\\0\\0" \
    ${failing:+"dsn002=${title// /}Absent" "driver002=Qm Absent Driver" "attrib002=DSN=${title// /}Absent\\0\\0"} \
    > "$src/project.wiz"
  LC_ALL=$locale wine "$build/builder/packtool.exe" setup "$s\\project.wiz" "C:\\pkg\\$title Setup.exe" \
    </dev/null >"$work/packtool.out" 2>&1 || { cat "$work/packtool.out"; echo "FAILED: packtool"; exit 1; }
}

# snapshot <name>: the prefix's files, folders and links, and both registry hives.
snapshot() {
  local out=$work/$1
  mkdir -p "$out"
  (cd "$c" && find . -not -type d -printf '%y %s %p %l\n' | sed 's/ $//' | sort > "$out/entries")
  (cd "$c" && find . -type d | sort > "$out/folders")
  (cd "$c" && find . -type f -print0 | xargs -0 -r -P4 -n64 md5sum | sort -k2 > "$out/hashes")
  local hive
  for hive in HKLM HKCU; do
    wine reg export $hive "$(winepath -w "$out")\\$hive.reg" /y >/dev/null 2>&1
    # One line a key and one a value, each value line led by its key, so that every line of
    # a difference says where it is.
    iconv -f UTF-16 -t UTF-8 "$out/$hive.reg" | tr -d '\r' |
      awk '/\\$/ { sub(/\\$/, ""); held = held $0; next }
           { $0 = held $0; held = ""; sub(/^ +/, "") }
           /^\[/ { key = $0; print key; next }
           /^$/ || /^REGEDIT|^Windows Registry/ { next }
           { print key "\t" $0 }' > "$out/$hive.txt"
    rm "$out/$hive.reg"
  done
}

# What the programs keep on purpose, and what wine itself changes on every run; each pattern
# is matched against one line of the photographs' difference, in any letter case.
#  - odbc-driver.log: the stand-in ODBC driver records each request there; a real driver keeps
#    data sources in the registry, which is compared whole. Its lines are checked below.
#  - Wine's own display bookkeeping: each session records its display adapters, monitors and
#    their modes anew (keys under Control\Video, DeviceClasses, Hardware Profiles and
#    DEVICEMAP\VIDEO), and keeps the system parameters a program asked for under
#    "Temporary System Parameters"; none of it is the programs'.
#  - The system's shared-file list (the key "SharedDLLs"): Setup makes the key when the
#    system lacks it (wine's fresh prefix does; Windows always has it) to count the engine
#    library's uses. It is the list every installer shares, so it stays; the counts in it
#    come and go with the installations and are compared.
exceptions=(
  '/qmtest/odbc-driver\.log$'
  '^> \[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs\]$'
  '^[<>] \[HKEY_LOCAL_MACHINE\\(System\\CurrentControlSet\\(Control\\(Video|DeviceClasses)|Hardware Profiles)|Hardware\\DEVICEMAP\\VIDEO)'
  '^[<>] \[HKEY_CURRENT_USER\\Software\\Wine\\Temporary System Parameters'
)
#  - Two applications: the company key "SOFTWARE\Dovrane" and the folder "C:\Apps" were
#    made by the first, which is removed while the second's key and folder are still in them;
#    the second did not make them, so neither log may remove them. They are left empty.
[ "${scenario%-registered}" = shared ] && exceptions+=('^> \[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dovrane\]$' '^> \./Apps$')
compare() {  # <before> <after>
  local a=$work/$1 b=$work/$2 file failed=0
  for file in entries folders hashes HKLM.txt HKCU.txt; do
    diff "$a/$file" "$b/$file" | grep '^[<>]' > "$work/diff.$file" || true
    local pattern
    for pattern in "${exceptions[@]}"; do
      grep -v -i -E -- "$pattern" "$work/diff.$file" > "$work/diff.tmp" || true
      mv "$work/diff.tmp" "$work/diff.$file"
    done
    if [ -s "$work/diff.$file" ]; then
      echo "FAILED: the prefix differs from its photograph in $file:"
      head -n 60 "$work/diff.$file"
      failed=1
    fi
  done
  [ $failed = 0 ] && echo "ok: the prefix equals its photograph"
  return $failed
}

title=Shop folder='C:\Apps\Shop' temp= outside= own_engine= many= failing= long= child=
case $scenario in
  killed-*|removal-killed-*) many=300 ;;
  headless-many) many=3000 ;;
  # A first installation ended by force: its roll-back read from the record alone gives back what
  # it made inside the installation; what it counted outside and the folder above it are another
  # matter (a record never vouches for them), so the engine goes into the installation and the
  # folder above it is there before.
  steps-failed) failing=1 own_engine=1 ;;
  cut-first) own_engine=1 ;;
  long-reinstall) long=1 ;;
esac
# The folder Setup offers, where it looks for an installation cut short before its first step.
case $scenario in first-killed-*) folder='C:\Program Files\Shop' ;; esac
[ "$scenario" = headless-pl ] && lang=pl locale=$(locale_for pl)

# kill_setup_at <n>: waits until the reinstallation has moved n pages aside (or its Setup has
# stopped moving them), then ends Setup by force (kill -9), as a crash or a power cut would.
kill_setup_at() {
  local n=$1 pages="$c/Apps/Shop/site/pages" kept=0 last=-1 still=0 pid killed=0
  for _ in $(seq 1 3000); do
    kept=$(find "$pages" -maxdepth 1 -name '~*.tmp' 2>/dev/null | wc -l)
    [ "$kept" -ge "$n" ] && break
    # Past its files (on its last steps): no more change to wait for.
    if [ "$kept" = "$last" ] && [ "$kept" -gt 0 ]; then still=$((still + 1)); else still=0; fi
    [ $still -ge 100 ] && break
    last=$kept
    sleep 0.02
  done
  # Setup is the wine process whose program (its first argument) is the package, in this prefix.
  for pid in $(pgrep -f 'Shop Setup\.exe'); do
    { head -z -n1 "/proc/$pid/cmdline" | tr -d '\0' | grep -q 'Shop Setup\.exe$' &&
      tr '\0' '\n' < "/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; } 2>/dev/null || continue
    kill -9 "$pid" && killed=1
  done
  if [ $killed = 1 ]; then echo "ok: Setup ended by force with $kept pages moved aside"; else echo "FAILED: no Setup to end"; status=1; fi
}
# in_prefix <pattern>: the wine processes of this prefix whose command line matches pattern.
in_prefix() {
  local pid
  for pid in $(pgrep -f "$1" || true); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
  return 0
}

# kill_removal_at <n>: lets the removal run in slices of 10 ms (its copy of Uninstall stopped in
# between, SIGSTOP and SIGCONT) until it has deleted n of the 300 pages, then ends it by force
# (kill -9): the point is reached however busy the machine is.
kill_removal_at() {
  local n=$1 pages="$c/Apps/Shop/site/pages" gone=0 pids=
  for _ in $(seq 1 3000); do
    pids=$(in_prefix '_uninstall\.exe')
    [ -n "$pids" ] && break
    sleep 0.01
  done
  if [ -z "$pids" ]; then echo "FAILED: no removal to end"; status=1; return; fi
  kill -STOP $pids
  for _ in $(seq 1 20000); do
    gone=$((300 - $(find "$pages" -maxdepth 1 -name 'p*.asp' 2>/dev/null | wc -l)))
    [ "$gone" -ge "$n" ] && break
    kill -CONT $pids; sleep 0.01; kill -STOP $pids
  done
  kill -9 $pids
  echo "ok: the removal ended by force with $gone pages deleted"
  for _ in $(seq 100); do [ -z "$(in_prefix '_uninstall\.exe')" ] && break; sleep 0.1; done
}

# kill_setup_after_count: once the installation has begun (its site folder made), lets Setup run
# in slices of 10 ms (stopped in between) until the shared list counts the engine library in the
# system folder, then ends Setup by force (kill -9): right after the count, however busy the
# machine is.
kill_setup_after_count() {
  local setup= counted=
  for _ in $(seq 1 6000); do
    [ -d "$c/Program Files/Shop/site" ] && setup=$(in_prefix 'Shop Setup\.exe$')
    [ -n "$setup" ] && break
    sleep 0.02
  done
  if [ -z "$setup" ]; then echo "FAILED: no installation to end"; status=1; return; fi
  kill -STOP $setup
  for _ in $(seq 1 1000); do
    if wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' \
         /v 'C:\windows\system32\Fennoway2.dll' </dev/null >/dev/null 2>&1; then
      counted=1
      break
    fi
    kill -CONT $setup; sleep 0.01; kill -STOP $setup
  done
  kill -9 $setup
  if [ -n "$counted" ]; then echo "ok: Setup ended by force once it counted the engine library"
  else echo "FAILED: Setup never counted the engine library"; status=1; fi
}

# headless <command> <args>...: setup_headless, its output printed; its exit code.
headless() {
  local code=0
  timeout 600 wine "$build/setup/setup_headless.exe" "$@" </dev/null >"$work/headless.out" 2>&1 || code=$?
  tr -d '\r' <"$work/headless.out" | tail -n 40
  return $code
}

engine=$(winepath -w "$build/engine/Fennoway2.dll")
case $scenario in
  road|shared-registered|own-engines)
    [ "$scenario" = road ] && outside=1 folder='C:/Apps/Slash Shop'
    [ "$scenario" = own-engines ] && own_engine=1
    # The engine registered from the build folder, as the wizard's own runs leave it.
    wine regsvr32 /s "$engine" </dev/null >/dev/null 2>&1 ;;
  blanks) title='My Shop' folder='C:\Program Files\My Shop' temp='C:\Temp with blanks\t m p' ;;
  reinstall-short) folder='C:\Apps\Shop Long Folder' ;;
  pl) title=Sklep folder='C:\Programy\Sklep' ;;
esac
language=0
[ $lang = pl ] && language=1
# child-setup: Shop's extra installer is Garden's Setup, built first.
[ "$scenario" = child-setup ] && { project Garden 0; child=1; }
project "$title" $language
child=
# end-killed-*: the reinstallation runs from a copy elsewhere, so that the values it writes differ.
case $scenario in end-killed-*) mkdir -p "$c/pkg2" && cp "$c/pkg/$title Setup.exe" "$c/pkg2/" ;; esac
[ "${scenario%-registered}" = shared ] && project Garden 0
[ "$scenario" = own-engines ] && { project Garden 0; project Orchard 0; }
if [ "$scenario" = rollback-overwrite ]; then
  # The user's own file where the package has one: Setup asks before it overwrites it.
  mkdir -p "$c/Apps/Shop/site/data"
  echo "the user's data" > "$c/Apps/Shop/site/data/shop.mdb"
fi
case $scenario in steps-failed|cut-first) mkdir -p "$c/Apps" ;; esac
if [ "$scenario" = record-hostile ]; then
  # What a hostile record would reach: a folder outside the installation, a library in the
  # system folder that one use is counted for, an empty folder of someone else's.
  mkdir -p "$c/qmvictim" "$c/qmvictimempty"
  printf "the victim's\r\n" > "$c/qmvictim/victim.txt"
  printf 'planted\r\n' > "$c/qmvictim/~victim.txt.1-1.tmp"
  printf 'MZ a library of another program\r\n' > "$c/windows/system32/qmvictim.dll"
  wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /v 'C:\windows\system32\qmvictim.dll' \
    /t REG_DWORD /d 1 /f >/dev/null 2>&1
fi
if [ "$scenario" = blocked ]; then
  # Folders where the package puts its home page and Setup its program file: neither file can
  # be created, and both folders stay the user's.
  mkdir -p "$c/Apps/Shop/site/default.asp" "$c/Apps/Shop/Shop.exe"
fi
if [ "$scenario" = title-clash ]; then
  run retitle 'C:\pkg\Shop Setup.exe' "$(winepath -w "$build/setup/Setup.exe")" Uninstall 'C:\pkg\Uninstall Setup.exe'
fi
run warm
# A temporary folder with blanks exists before; only the copy in it is new.
[ -n "$temp" ] && mkdir -p "$(winepath -u "$temp")"
snapshot before

package="C:\\pkg\\$title Setup.exe"
status=0
case $scenario in
  en|blanks|pl)
    run install "$package" "$title" "$folder" $lang finish || status=1
    run remove "$title" $lang ${temp:+"--temp=$temp"} || status=1 ;;
  together-one|together-two)
    # Two Setups of the package started together, into one folder or into two: one installs,
    # the other says that an installation is running and changes nothing; the removal then
    # leaves the machine as it was.
    second=$folder
    [ "$scenario" = together-two ] && second='C:\Apps\Shop Two'
    run install "$package" "$title" "$folder" en together >"$work/first.out" 2>&1 & first=$!
    sleep 0.3
    run install "$package" "$title" "$second" en together >"$work/second.out" 2>&1 & other=$!
    wait $first || status=1
    wait $other || status=1
    cat "$work/first.out" "$work/second.out"
    outcomes=$(cat "$work/first.out" "$work/second.out" | tr -d '\r' | grep '^outcome:' | sort | tr '\n' ' ')
    if [ "$outcomes" = "outcome: busy outcome: installed " ]; then
      echo "ok: one Setup installed, the other said that one runs"
    else
      echo "FAILED: the two Setups ended with: $outcomes"; status=1
    fi
    if [ "$scenario" = together-one ]; then
      # A Setup left on its first step holds the lock: the removal says that one runs and
      # changes nothing. Killed, its lock is free again for the removal.
      run install "$package" "$title" "$folder" en hold || status=1
      run remove-busy "$title" || status=1
      held=
      for pid in $(pgrep -f 'Shop Setup\.exe' || true); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && held="$held $pid"
      done
      [ -n "$held" ] || { echo "FAILED: the Setup left on its first step is not found"; status=1; }
      kill -9 $held 2>/dev/null || true
      for _ in $(seq 100); do
        alive=
        for pid in $held; do [ -e "/proc/$pid" ] && alive=1; done
        [ -z "$alive" ] && break
        sleep 0.1
      done
      echo "killed the Setup that held the lock:$held"
    fi
    run remove "$title" en || status=1 ;;
  blocked)
    # setup_headless retries a few times, then gives up as a person would: Abort, the
    # installation undone, a non-zero exit with the reason.
    code=0
    timeout 300 wine "$build/setup/setup_headless.exe" install "$package" "$folder" </dev/null \
      >"$work/headless.out" 2>&1 || code=$?
    tr -d '\r' <"$work/headless.out"
    if [ $code = 1 ] && tr -d '\r' <"$work/headless.out" |
         grep -qF "setup_headless: gave up after 3 tries: Cannot create file 'default.asp'. Do you wish to retry?"; then
      echo "ok: setup_headless gave up with exit code 1 and the reason"
    else
      echo "FAILED: setup_headless ended with $code"; status=1
    fi
    snapshot given-up
    echo "--- the machine after setup_headless gave up"
    compare before given-up || status=1
    # No at the retry questions: the rest is installed, and the end names the files left out.
    run install "$package" "$title" "$folder" en retry-no || status=1
    run remove "$title" en || status=1 ;;
  deep)
    # A target folder 236 characters deep: too long below C:\Apps\Shop, where the Destination
    # step says so and stays, and installed into a shorter folder.
    python3 "$(dirname "$0")/damage_package.py" "$c/pkg/$title Setup.exe" deep "$work/deep.exe" || status=1
    run install "$(winepath -w "$work/deep.exe")" "$title" "$folder" en shorter || status=1
    [ -d "$c/S/site" ] || { echo "FAILED: nothing installed into C:\S"; status=1; }
    run remove "$title" en || status=1 ;;
  rollback-run) run install "$package" "$title" "$folder" en abort-run || status=1 ;;
  rollback-overwrite) run install "$package" "$title" "$folder" en abort-overwrite || status=1 ;;
  rollback-icons) run install "$package" "$title" "$folder" en cancel-icons || status=1 ;;
  reinstall|reinstall-short)
    run install "$package" "$title" "$folder" en finish || status=1
    run install "$package" "$title" "$folder" en $scenario || status=1
    run remove "$title" en || status=1 ;;
  reinstall-stopped|elsewhere|damaged)
    run install "$package" "$title" "$folder" en finish || status=1
    snapshot installed
    case $scenario in
      reinstall-stopped) run install "$package" "$title" "$folder" en reinstall-cancel || status=1 ;;
      elsewhere) run install "$package" "$title" 'C:\Apps\Elsewhere' en elsewhere || status=1 ;;
      damaged)
        # Outside drive C, so that the photographs do not hold them.
        for kind in flip crc name utf16 nofiles title twice folded cut unmatched device wildcard trailing long \
            uninstall; do
          damaged="$work/damaged-$kind.exe"
          python3 "$(dirname "$0")/damage_package.py" "$c/pkg/$title Setup.exe" $kind "$damaged" || status=1
          echo "--- damaged: $kind"
          run install "$(winepath -w "$damaged")" "$title" "$folder" en damaged || status=1
        done
        # The control: written anew the same way but undamaged, the package starts.
        python3 "$(dirname "$0")/damage_package.py" "$c/pkg/$title Setup.exe" rewritten "$work/rewritten.exe" ||
          status=1
        echo "--- rewritten"
        run install "$(winepath -w "$work/rewritten.exe")" "$title" "$folder" en starts || status=1 ;;
    esac
    snapshot stopped
    echo "--- the installation after the $scenario run"
    compare installed stopped || status=1
    run remove "$title" en || status=1 ;;
  held|held-setup)
    run install "$package" "$title" "$folder" en finish || status=1
    # Another program holds the program file, then the new pages: Abort on the last step.
    run install "$package" "$title" "$folder" en held-abort || status=1
    if [ "$scenario" = held-setup ]; then
      # The next Setup puts the earlier installation back first, then installs again.
      run install "$package" "$title" "$folder" en recovered-reinstall || status=1
      run remove "$title" en || status=1
    else
      run remove "$title" en '--expect=Unfinished installation undone first: C:\Apps\Shop' || status=1
    fi ;;
  killed-*-*)
    point=${scenario#killed-} road=${point#*-} point=${point%-*}
    run install "$package" "$title" "$folder" en finish || status=1
    run install "$package" "$title" "$folder" en reinstall-killed & killed_pid=$!
    case $point in early) kill_setup_at 20 ;; half) kill_setup_at 150 ;; late) kill_setup_at 280 ;; esac
    wait $killed_pid || status=1
    [ -f "$c/Apps/Shop/uninstall.undo" ] || { echo "FAILED: the roll-back's record beside the log"; status=1; }
    if [ "$road" = setup ]; then
      run install "$package" "$title" "$folder" en recovered-reinstall || status=1
      run remove "$title" en || status=1
    else
      run remove "$title" en '--expect=Unfinished installation undone first: C:\Apps\Shop' || status=1
    fi
    left=$( (find "$c" -name '~*.tmp' 2>/dev/null || true) | head -5)
    [ -z "$left" ] || { echo "FAILED: copies left: $left"; status=1; } ;;
  shared|shared-registered)
    run install "$package" "$title" "$folder" en finish || status=1
    run install 'C:\pkg\Garden Setup.exe' Garden 'C:\Apps\Garden' en finish || status=1
    # The company key that the first installation made holds the second one's key still: it
    # is kept, which is no failure; the folder above both, which holds the second one, stays,
    # and Uninstall ends with its failure code.
    run remove "$title" en '--expect=Registry key kept (still in use): HKEY_LOCAL_MACHINE\SOFTWARE\Dovrane' \
      '--allow=-> Cannot remove folder (no access or not empty): C:\Apps\' --code=1 || status=1
    run engine present || status=1
    run remove Garden en || status=1
    # The last one removes the registration only when nothing registered the engine before.
    if [ "$scenario" = shared ]; then run engine absent || status=1; else run engine "at=$engine" || status=1; fi ;;
  title-clash)
    run refused 'C:\pkg\Uninstall Setup.exe' || status=1
    [ -e "$c/Apps/Shop" ] && { echo "FAILED: the refused package made its folder"; status=1; } ;;
  own-engines)
    for app in Shop Garden Orchard; do
      run install "C:\\pkg\\$app Setup.exe" $app "C:\\Apps\\$app" en finish || status=1
    done
    run engine 'at=C:\Apps\Orchard\Fennoway2.dll' || status=1
    # Garden's copy is not the one in use: its removal leaves the registration alone.
    run remove Garden en '--expect=Left registered for the copy in use: C:\Apps\Garden\Fennoway2.dll' || status=1
    run engine 'at=C:\Apps\Orchard\Fennoway2.dll' || status=1
    # Orchard's is: the most recent copy still installed, Shop's, takes its place.
    run remove Orchard en '--expect=Register file again as before: C:\Apps\Shop\Fennoway2.dll' || status=1
    run engine 'at=C:\Apps\Shop\Fennoway2.dll' || status=1
    # The last copy gives the classes back to what served them before them all.
    run remove Shop en || status=1
    run engine "at=$engine" || status=1 ;;
  road)
    run install "$package" "$title" "$folder" en root-first || status=1
    # Installed once, canonically: the folder as Windows spells it, in the log and the entry.
    log="$c/Apps/Slash Shop/uninstall.log"
    if [ -f "$log" ] && ! grep -q / "$log" && grep -q 'C:\\QmData\\extra.txt' "$log" &&
       wine reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Shop' /v UninstallString 2>/dev/null |
         tr -d '\r' | grep -qF '"C:\Apps\Slash Shop\uninstall.exe"'; then
      echo "ok: installed into C:\Apps\Slash Shop, logged canonically, with the file outside"
    else
      echo "FAILED: the installation's paths"; cat "$log" 2>/dev/null; status=1
    fi
    [ -f "$c/QmData/extra.txt" ] || { echo "FAILED: the file outside the installation"; status=1; }
    run engine present || status=1
    # What the program writes into its own key while it runs.
    wine reg add 'HKLM\SOFTWARE\Dovrane\Shop' /v WindowPos /d '10, 10, 600, 400' /f >/dev/null 2>&1
    wine reg add 'HKLM\SOFTWARE\Dovrane\Shop\History' /v Url000 /d 'default.asp' /f >/dev/null 2>&1
    run remove "$title" en || status=1
    run engine "at=$engine" || status=1 ;;
  removal-killed-*)
    # The removal of 300 pages ended by force early, half way and late: the programs list
    # still offers it, and the removal again finishes it.
    run install "$package" "$title" "$folder" en finish || status=1
    run remove-start "$title" >"$work/start.out" 2>&1 & started=$!
    case ${scenario#removal-killed-} in
      early) kill_removal_at 10 ;; half*) kill_removal_at 150 ;; late) kill_removal_at 290 ;;
    esac
    wait $started || { cat "$work/start.out"; status=1; }
    if [ "$scenario" = removal-killed-half-setup ]; then
      # The next Setup finishes the removal first, then installs anew.
      run install "$package" "$title" "$folder" en removed-finish || status=1
      run remove "$title" en || status=1
    else
      run remove "$title" en "--expect=Finishing a removal that was cut short: C:\Apps\Shop\uninstall.log" || status=1
    fi ;;
  removal-held)
    # Another program holds a page through the removal: it and its folders go at the next start,
    # the report says so instead of the completion, and Uninstall ends with its code for it.
    run install "$package" "$title" "$folder" en finish || status=1
    run remove "$title" en '--hold=C:\Apps\Shop\site\img\logo.gif' --code=3010 \
      '--allow=-> Deleted at the next system start (held by another program now): C:\Apps\Shop\site\img\logo.gif' \
      '--allow=-> Removed at the next system start: C:\Apps\Shop\site\img\' \
      '--allow=-> Removed at the next system start: C:\Apps\Shop\site\' \
      '--allow=-> Removed at the next system start: C:\Apps\Shop\' \
      '--allow=-> Removed at the next system start: C:\Apps\' \
      '--pending=C:\Apps\Shop\site\img\logo.gif' '--pending=C:\Apps\Shop\site\img\' '--pending=C:\Apps\Shop\site\' \
      '--pending=C:\Apps\Shop\' '--pending=C:\Apps\' || status=1
    wine reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Shop' >/dev/null 2>&1 &&
      { echo "FAILED: the programs list still names the removal"; status=1; } ;;
  first-killed-count)
    # A first installation ended by force right after it counted the engine library in the
    # system folder: the next Setup gives the count back with the rest (the registration too,
    # should the tool have run), and its own removal leaves nothing.
    run install "$package" "$title" "$folder" en killed & killed_pid=$!
    kill_setup_after_count
    wait $killed_pid || status=1
    for _ in $(seq 100); do [ -z "$(in_prefix regsvr32)" ] && break; sleep 0.1; done
    run install "$package" "$title" "$folder" en recovered-finish || status=1
    run remove "$title" en || status=1
    run engine absent || status=1 ;;
  first-killed-entry)
    # A first installation ended by force once its entry in the programs list was made (its
    # files installed, Next shown): the removal rolls it back, then ends, saying so.
    run install "$package" "$title" "$folder" en killed & killed_pid=$!
    for _ in $(seq 600); do
      wine reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Shop' /v UninstallString \
        >/dev/null 2>&1 && break
      sleep 0.2
    done
    setup=$(in_prefix 'Shop Setup\.exe$')
    [ -n "$setup" ] && kill -9 $setup
    wait $killed_pid || status=1
    run remove "$title" en '--expect=Unfinished installation undone first: C:\Program Files\Shop' || status=1
    run engine absent || status=1 ;;
  headless-en|headless-pl|headless-many)
    # setup_headless knows the windows by their controls and the removal's end by Uninstall's
    # exit code: a Polish removal under another locale and a report longer than 65,536
    # characters complete like any other.
    LC_ALL=$locale headless install "$package" "$folder" || { echo "FAILED: setup_headless install"; status=1; }
    remove_code=0
    LC_ALL=C.UTF-8 headless remove "$title" || remove_code=$?
    if [ $remove_code = 0 ] && tr -d '\r' <"$work/headless.out" | grep -qx 'The removal completed'; then
      echo "ok: setup_headless says that the removal completed"
    else
      echo "FAILED: setup_headless remove ended with $remove_code"; status=1
    fi
    [ -e "$(winepath -u "$folder")" ] && { echo "FAILED: the installation folder stays"; status=1; } ;;
  child-setup)
    # The package's extra installer is a Setup of ours: started while this Setup holds the
    # machine's lock, it runs under that lock (its first step shows, not the message that another
    # runs); left there, it ends with 1 and this Setup names it as a step that failed.
    run install "$package" "$title" "$folder" en child-setup || status=1
    run remove "$title" en || status=1 ;;
  long-reinstall)
    # A page 258 characters deep: the reinstallation keeps the earlier one aside beside it.
    run install "$package" "$title" "$folder" en finish || status=1
    run install "$package" "$title" "$folder" en reinstall || status=1
    run remove "$title" en || status=1 ;;
  steps-failed)
    # Ended by force while Setup shows the error of a data source it could not make (entered in
    # the record, never made); the next Setup rolls that back, installs and names each step
    # that failed; the removal then leaves the machine as it was.
    run install "$package" "$title" "$folder" en odbc-killed || status=1
    [ -f "$c/Apps/Shop/uninstall.undo" ] || { echo "FAILED: the roll-back's record beside the log"; status=1; }
    run install "$package" "$title" "$folder" en late-recovered-steps-failed || status=1
    run remove "$title" en || status=1 ;;
  end-killed-remove|end-killed-setup)
    # A reinstallation ended by force once its Install step is done: the record holds files kept
    # aside, values written over, a registration, a data source; the record alone rolls it back.
    # It runs from a copy of the package elsewhere, so that the values it writes differ.
    run install "$package" "$title" "$folder" en finish || status=1
    snapshot installed
    run install "C:\\pkg2\\$title Setup.exe" "$title" "$folder" en reinstall-killed-end || status=1
    [ -f "$c/Apps/Shop/uninstall.undo" ] || { echo "FAILED: the roll-back's record beside the log"; status=1; }
    if [ "$scenario" = end-killed-setup ]; then
      # The next Setup rolls it back before its first step: the installation is as it was.
      run install "$package" "$title" "$folder" en recovered-starts || status=1
      snapshot recovered
      echo "--- the installation after the next Setup's roll-back"
      compare installed recovered || status=1
      run install "$package" "$title" "$folder" en reinstall || status=1
      run remove "$title" en || status=1
    else
      run remove "$title" en '--expect=Unfinished installation undone first: C:\Apps\Shop' || status=1
    fi ;;
  cut-first)
    # A first installation ended by force on its last steps, then its roll-back ended by force
    # after its registry lines (undone first, still in the record): the next Setup finishes it.
    run install "$package" "$title" "$folder" en first-killed-end || status=1
    [ -f "$c/Apps/Shop/uninstall.undo" ] || { echo "FAILED: the roll-back's record beside the log"; status=1; }
    wine reg delete 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Shop' /f >/dev/null 2>&1 || status=1
    wine reg delete 'HKLM\SOFTWARE\Dovrane\Shop' /f >/dev/null 2>&1 || status=1
    run install "$package" "$title" "$folder" en late-recovered-finish || status=1
    run remove "$title" en || status=1 ;;
  record-hostile)
    # Records a user of the installation folder could write, read by the real Setup and then by
    # the real Uninstall: nothing outside the installation changes, no library is registered,
    # no value or seal written, no data source made.
    run install "$package" "$title" "$folder" en finish || status=1
    inst=$c/Apps/Shop q='C:\Apps\Shop' hk='HKEY_LOCAL_MACHINE\SOFTWARE'
    ln -s "$c/qmvictim" "$inst/linked"
    cp "$build/setup/fixture_v1.dll" "$inst/planted.dll"
    hex() { printf '%s\0' "$1" | od -An -v -tx1 | tr -d ' \n'; }
    {
      printf 'H\tShop\n'
      printf 'T\t%s\n' "$q\\linked\\victim.txt"
      printf 'K\t%s\t%s\n' "$q\\linked\\victim.txt" "$q\\linked\\~victim.txt.1-1.tmp"
      printf 'R\t%s\n' "$q\\planted.dll"
      printf 'V\t%s\tUninstallString\t1\t%s\n' "$hk\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Shop" \
        "$(hex 'C:\qmvictim\evil.exe')"
      printf 'V\t%s\tLogSeal\t1\t%s\n' "$hk\\Dovrane\\Shop" "$(hex "$(printf x | sha256sum | cut -c1-64)")"
      printf 'V\t%s\tRun\t1\t%s\n' "$hk\\Dovrane\\Shop" "$(hex 'C:\qmvictim\evil.exe')"
      printf 'E\tCREATEDSN\tQm Test Driver\tDSN=QmForged\\0\\0\nD\tQm Test Driver\tDSN=QmForged\\0\\0\n'
    } > "$inst/uninstall.undo"
    snapshot planted
    run install "$package" "$title" "$folder" en starts || status=1
    [ -e "$inst/uninstall.undo" ] && { echo "FAILED: the record is left after Setup"; status=1; }
    snapshot started
    echo "--- the machine after Setup read the record"
    exceptions+=('^< .*/Apps/Shop/uninstall\.undo$')
    compare planted started || status=1
    unset 'exceptions[-1]'
    # The removal: a log with lines outside the installation, and a record that would seal it.
    printf 'SHAREDFILE\tC:\\windows\\system32\\qmvictim.dll\r\nCREATEDIR\tC:\\qmvictimempty\\\r\n' >> "$inst/uninstall.log"
    forged=$({ printf '%s\n' 'c:\apps\shop\uninstall.log'; tr -d '\r' < "$inst/uninstall.log"; } | sha256sum | cut -c1-64)
    {
      printf 'H\tShop\n'
      printf 'T\t%s\n' "$q\\linked\\victim.txt"
      printf 'R\t%s\n' "$q\\planted.dll"
      printf 'V\t%s\tLogSeal\t1\t%s\n' "$hk\\Dovrane\\Shop" "$(hex "$forged")"
    } > "$inst/uninstall.undo"
    # The log no longer matches its seal: what it counted outside the installation stays too.
    run remove "$title" en '--allow=-> Cannot delete file: C:\windows\system32\qmvictim.dll' \
      '--allow=-> Cannot delete file: C:\windows\system32\Fennoway2.dll' \
      '--allow=-> Cannot remove folder (no access or not empty): C:\qmvictimempty\' \
      '--allow=-> Cannot remove folder (no access or not empty): C:\Apps\Shop\' \
      '--allow=-> Cannot remove folder (no access or not empty): C:\Apps\' --code=1 || status=1
    # What the planting left: the link, the library, the folders that held them.
    rm "$inst/linked" "$inst/planted.dll"
    rmdir "$inst" "$c/Apps"
    wine regsvr32 /u /s 'C:\windows\system32\Fennoway2.dll' </dev/null >/dev/null 2>&1 || true
    rm -f "$c/windows/system32/Fennoway2.dll"
    wine reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /v 'C:\windows\system32\Fennoway2.dll' \
      /f >/dev/null 2>&1 || true
    wine reg delete 'HKLM\SOFTWARE\Dovrane' /f >/dev/null 2>&1 || true ;;
  *) echo "unknown scenario $scenario" >&2; exit 2 ;;
esac
# The system's next start, as far as the moves recorded for it go: Uninstall's copy goes then.
run restart || status=1
snapshot after
compare before after || status=1

# The stand-in driver was asked to add each data source and to remove it again: a
# reinstallation adds it a second time (the log keeps one line of it), an abort before the
# data sources adds none.
odbc=$c/qmtest/odbc-driver.log
added=$(grep -c '^1 ' "$odbc" 2>/dev/null || true)
removed=$(grep -c '^3 ' "$odbc" 2>/dev/null || true)
case $scenario in
  rollback-overwrite|title-clash) expected="0 0" ;;
  rollback-run) expected="${removed:-0} ${removed:-0}" ;;
  reinstall|reinstall-short|reinstall-stopped|held) expected="2 1" ;;
  held-setup) expected="3 1" ;;
  # Ended by force before or after its data source: added once more or not; removed once.
  killed-*) expected="${added:-0} 1" ;;
  first-killed-count) expected="1 1" ;;
  # Removed once by the removal that was stopped, made and removed again after the next Setup.
  removal-killed-half-setup) expected="2 2" ;;
  first-killed-entry) expected="1 1" ;;
  # The data source made before the one that failed goes with the roll-back, then comes again.
  steps-failed|cut-first) expected="2 2" ;;
  end-killed-remove) expected="2 1" ;;
  end-killed-setup) expected="3 1" ;;
  long-reinstall) expected="2 1" ;;
  shared|shared-registered) expected="2 2" ;;
  own-engines) expected="3 3" ;;
  *) expected="1 1" ;;
esac
if [ "${added:-0} ${removed:-0}" = "$expected" ]; then
  echo "ok: data sources added and removed: ${added:-0} ${removed:-0}"
else
  echo "FAILED: data sources added and removed: ${added:-0} ${removed:-0}, expected $expected"
  cat "$odbc" 2>/dev/null || true
  status=1
fi
exit $status
