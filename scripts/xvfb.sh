# Sourced by the scripts that draw under a private X server. start_xvfb [WxHxD] starts Xvfb on
# a display it picks itself among the free ones (-displayfd), waits until it takes connections,
# exports DISPLAY and sets XVFB_PID; when Xvfb cannot start it says why and exits. The caller
# ends it (kill "$XVFB_PID").
start_xvfb() {
  local geometry=${1:-1024x768x24} dir number=
  dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-xvfb.XXXXXX")
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$dir/display" >"$dir/log" 2>&1 </dev/null &
  XVFB_PID=$!
  # Xvfb writes the display's number once it takes connections.
  for _ in $(seq 1 150); do
    number=$(sed -n '1{/^[0-9][0-9]*$/p}' "$dir/display")
    [ -n "$number" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$number" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    echo "Xvfb could not start a display (geometry $geometry):" >&2
    sed 's/^/  /' "$dir/log" >&2
    rm -rf "$dir"
    exit 1
  fi
  rm -rf "$dir"
  export DISPLAY=:$number
}
