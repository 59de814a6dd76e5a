# Sourced by the project's scripts: where the wine prefixes live and how wine runs here.
# The prefixes stay outside the repository; QM_STATE overrides the place.
QM_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QM_STATE=${QM_STATE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmarsh}
QM_BUILD=${QM_BUILD:-$QM_ROOT/build}
# "null" is the headless prefix used by the tests; "x11" draws into Xvfb for screenshots.
QM_PREFIX_KIND=${QM_PREFIX_KIND:-null}
export WINEPREFIX=${WINEPREFIX_OVERRIDE:-$QM_STATE/prefix-$QM_PREFIX_KIND}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# winedbg disabled: a crashing test must end at once instead of waiting in the debugger.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
export QM_ROOT QM_STATE QM_BUILD QM_PREFIX_KIND

# What a finished prefix holds, by number (scripts/make-prefix.sh makes it; a later step
# raises the number): the ready marker names the number its prefix was finished at.
QM_PREFIX_RECIPE=3
# A ready prefix also has no shell folder (Desktop, Documents...) that is a link: wine links
# them to $HOME when it makes or updates a prefix, and nothing of ours may write there.
prefix_is_ready() {
  local made= folder
  read -r made 2>/dev/null <"$WINEPREFIX/.qm-ready"
  [ "$made" = "$QM_PREFIX_RECIPE" ] || return 1
  for folder in "$WINEPREFIX"/drive_c/users/*/*; do
    [ ! -L "$folder" ] || return 1
  done
}

# Polish texts need a Polish ANSI code page: the tests and screenshots that show them run under
# pl_PL.UTF-8, which the bootstrap makes. require_polish_locale stops a script without it.
has_polish_locale() { locale -a 2>/dev/null | grep -qi '^pl_PL\.utf-\?8$'; }
require_polish_locale() {
  has_polish_locale || { echo "the locale pl_PL.UTF-8 is missing: run scripts/bootstrap.sh" >&2; exit 1; }
}
