#!/usr/bin/env bash
# wine-run hands a program's output to its reader when the program ends, whatever the program
# started: a process it leaves running (a session's desktop it had to start, a service, a
# child of its own) must not keep the reader waiting, and the program's own output, standard
# error and exit code arrive whole.
set -uo pipefail
run="$(dirname "$0")/../wine-run"
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }

"$run" cmd.exe /c exit </dev/null >/dev/null 2>&1  # the session booted, so that only the case is timed

start=$(date +%s%N)
# The child writes where the program writes: it holds the program's standard output.
out=$("$run" cmd.exe /c 'echo own& start /b ping -n 12 127.0.0.1& exit 7' </dev/null 2>/dev/null)
code=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
check "the reader had the output in ${took} ms, not after the child's 11 s" '[ "$took" -lt 6000 ]'
check "the program's exit code ($code)" '[ "$code" = 7 ]'
first=$(head -n1 <<<"$out" | tr -d '\r')
check "the program's own output ($first)" '[ "$first" = "own" ]'

err=$("$run" cmd.exe /c 'echo to-stderr 1>&2' </dev/null 2>&1 >/dev/null)
check "standard error arrives apart ($err)" '[[ "$err" == to-stderr* ]]'

# An output that is a file is whole when wine-run returns, also beside one that is a pipe.
file=$(mktemp); trap 'rm -f "$file"' EXIT
piped=$("$run" cmd.exe /c 'echo to-pipe& echo to-file 1>&2' </dev/null 2>"$file")
check "a file written beside a pipe is whole at once ($(tr -d '\r' <"$file"))" 'grep -q to-file "$file" && [[ "$piped" == to-pipe* ]]'

# Ended from outside, wine-run ends its program. Another run of the suite (in this prefix or
# another) has processes with the same command lines: this run ends and looks at only its own,
# the wrapper by its id and the programs by a mark in their environment, which wine hands from
# the program to its child.
mark="QM_WINE_RUN_TEST=$$.$RANDOM"
env "$mark" "$run" cmd.exe /c 'ping -n 40 127.0.0.1 >nul' </dev/null > >(cat >/dev/null) &
wrapper=$!
mine() { for p in $(pgrep -f "${1:-cmd.exe /c ping -n 40}" || true); do
  tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "$mark" && echo "$p"; done; }
for _ in $(seq 100); do [ -n "$(mine 'ping -n 40')" ] && break; sleep 0.1; done
kill "$wrapper" 2>/dev/null
for _ in $(seq 50); do [ -z "$(mine)" ] && break; sleep 0.2; done
check "the program ends with wine-run (${wrapper:-none} ended, left: $(mine | tr '\n' ' '))" '[ -n "$wrapper" ] && [ -z "$(mine)" ]'
kill $(mine 'ping -n 40') 2>/dev/null  # the program's own child lives on, as a child does on Windows
wait

# A descriptor the caller holds (a lock, a pipe's far end) goes to nothing wine-run starts: a
# lingering server or a session's helper started there would hold it long after the run.
held=$(mktemp); trap 'rm -f "$file" "$held"' EXIT
mark="QM_WINE_RUN_TEST=$$.$RANDOM"
( exec 7<"$held"; exec env "$mark" "$run" cmd.exe /c 'ping -n 4 127.0.0.1 >nul' </dev/null >/dev/null 2>&1 ) &
programs=
for _ in $(seq 100); do programs=$(mine 'ping -n 4'); [ -n "$programs" ] && break; sleep 0.1; done
holders=$(for p in $programs; do ls -l "/proc/$p/fd" 2>/dev/null | grep -qF "$held" && echo "$p"; done)
check "the caller's descriptors stay with the caller (programs: $(echo $programs), holding: $(echo $holders))" \
  '[ -n "$programs" ] && [ -z "$holders" ]'
wait

# A parent that reaps its child only after reading all of its output (as Python does).
check "a parent that reaps late is not kept waiting" \
  'timeout 60 python3 -c "import subprocess,sys; r=subprocess.run(sys.argv[1:], capture_output=True); sys.exit(0 if r.stdout.startswith(b\"late\") else 1)" "$run" cmd.exe /c echo late'
exit $fail
