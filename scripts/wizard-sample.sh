# Sourced by scripts/run.sh and the wizard's end-to-end test: the bundled sample project put
# in a folder of its own and built by the real Packwright through its Build page, driven from
# a second process (wizard_driver). Expects env.sh to be sourced (WINEPREFIX, QM_BUILD).

wizard_exe="$QM_BUILD/builder/wizard/Packwright.exe"
wizard_driver="$QM_BUILD/builder/wizard/wizard_driver.exe"
wizard_key='HKLM\SOFTWARE\Dovrane\Quillmarsh'

# sample_copy <folder>: a fresh copy of the sample site and its project in <folder>.
sample_copy() {
  rm -rf "$1" && mkdir -p "$1"
  cp -r "$QM_ROOT/examples/garden-shop/." "$1/"
  rm -f "$1/served.txt" "$1/README.md"
}

# recent_top <list> <path>: puts a Windows path at the top of one of the wizard's recent
# lists (Project, Run or Setup), the paths already there following it, as the wizard does.
recent_top() {
  local list=$1 path=$2 old=() line name value i
  while IFS= read -r line; do
    name=$(sed -n "s/^ *\($list[0-9][0-9]*\) *REG_SZ *\(.*\)$/\1/p" <<<"$line")
    value=$(sed -n "s/^ *$list[0-9][0-9]* *REG_SZ *\(.*\)$/\1/p" <<<"$line")
    [ -n "$name" ] && [ "$value" != "$path" ] && old[${name#$list}]=$value
  done < <(wine reg query "$wizard_key" 2>/dev/null | tr -d '\r')
  local values=("$path")
  for i in $(seq 0 19); do
    [ -n "${old[$i]:-}" ] && [ ${#values[@]} -lt 20 ] && values+=("${old[$i]}")
  done
  for i in "${!values[@]}"; do
    wine reg add "$wizard_key" /v "$list$i" /d "${values[$i]}" /f >/dev/null 2>&1
  done
}

# wizard_build_sample <site folder> <output folder> <seconds> [picture.bmp]: the sample project
# and both outputs at the top of the recent lists, Packwright started in the output folder (the
# project names its files relative to its own folder, wherever the wizard starts), and the
# driver's steps: open, build both, close.
wizard_build_sample() {
  local site=$1 out=$2 seconds=$3 shot=${4:-}
  mkdir -p "$out"
  recent_top Project "$(winepath -w "$site/garden-shop.wiz")"
  recent_top Run "$(winepath -w "$out")\\GardenShop.exe"
  recent_top Setup "$(winepath -w "$out")\\Setup.exe"
  wine reg add "$wizard_key" /v Language /d English /f >/dev/null 2>&1
  (cd "$out" && exec wine "$wizard_exe" </dev/null >/dev/null 2>&1) &
  local wizard=$!
  local args=(build "$seconds")
  [ -z "$shot" ] || args+=("$(winepath -w "$shot")")
  local status=0
  wine "$wizard_driver" "${args[@]}" </dev/null || status=$?
  if [ $status -ne 0 ]; then
    kill "$wizard" 2>/dev/null || true
  fi
  wait "$wizard" 2>/dev/null || true
  return $status
}
