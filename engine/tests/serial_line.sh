#!/usr/bin/env bash
# The serial line of the port tests: a pseudo-terminal pair joined by socat. One end is linked
# into the wine prefix as a COM port (the first free name from COM37 up, so that builds running
# side by side do not clash); the tests read and write the other end through drive Z:.
#
#   serial_line.sh start <dir>   makes the line; <dir>/portname then holds the port's name
#   serial_line.sh stop <dir>    ends socat and removes the link
#
# Without socat the tests are skipped: <dir>/unavailable says why.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/env.sh"
action=$1
dir=$2
devices=$WINEPREFIX/dosdevices

stop() {
  if [ -f "$dir/socat.pid" ]; then
    kill "$(cat "$dir/socat.pid")" 2>/dev/null
    rm -f "$dir/socat.pid"
  fi
  if [ -f "$dir/portname" ]; then
    link=$devices/$(tr 'A-Z' 'a-z' <"$dir/portname")
    # Only our own link: another build may have taken the name since.
    if [ "$(readlink "$link")" = "$dir/port" ]; then rm -f "$link"; fi
    rm -f "$dir/portname"
  fi
  rm -f "$dir/unavailable" "$dir/port" "$dir/peer"
}

start() {
  stop
  mkdir -p "$dir"
  if ! command -v socat >/dev/null; then
    echo "socat is not installed (scripts/bootstrap.sh installs it): serial line tests skipped" | tee "$dir/unavailable"
    exit 0
  fi
  "$QM_ROOT/scripts/make-prefix.sh" || exit 1
  # Detached from the test's output, so that ctest does not wait for it.
  setsid socat pty,raw,echo=0,link="$dir/port" pty,raw,echo=0,link="$dir/peer" \
    </dev/null >"$dir/socat.log" 2>&1 &
  echo $! >"$dir/socat.pid"
  for _ in $(seq 50); do
    [ -e "$dir/port" ] && [ -e "$dir/peer" ] && break
    sleep 0.1
  done
  if [ ! -e "$dir/port" ] || [ ! -e "$dir/peer" ]; then
    echo "socat did not make the pseudo-terminals:" >&2
    cat "$dir/socat.log" >&2
    stop
    exit 1
  fi
  for n in $(seq 37 250); do
    link=$devices/com$n
    # A link whose target is gone was left by a run that did not clean up.
    if [ -L "$link" ] && [ ! -e "$link" ]; then rm -f "$link"; fi
    if ln -s "$dir/port" "$link" 2>/dev/null; then
      echo "COM$n" >"$dir/portname"
      echo "serial line: COM$n <-> $(readlink "$dir/peer")"
      exit 0
    fi
  done
  echo "no free COM port name in $devices" >&2
  stop
  exit 1
}

case $action in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop <dir>" >&2; exit 2 ;;
esac
