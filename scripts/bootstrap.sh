#!/usr/bin/env bash
# Installs every package the project needs and creates its wine prefix.
# Idempotent: when everything is there it prints nothing and takes a second.
set -euo pipefail
. "$(dirname "$0")/env.sh"

packages=(
  g++-mingw-w64-i686-posix mingw-w64-tools libz-mingw-w64-dev libwine-dev
  cmake ninja-build googletest
  wine wine32:i386 fonts-wine fonts-dejavu-core
  xvfb xauth imagemagick x11-apps x11-utils xdotool
  unzip zip 7zip python3 socat util-linux icoutils locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Polish texts need a Polish ANSI code page, so several tests and the screenshots run under
# pl_PL.UTF-8. The locale is made here, once: generating it from the tests themselves rewrote
# the locale archive while other tests of the same run were reading it.
if ! has_polish_locale; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo sed -i 's/^# *\(pl_PL.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^pl_PL.UTF-8 UTF-8' /etc/locale.gen || echo 'pl_PL.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi

"$QM_ROOT/scripts/make-prefix.sh"
