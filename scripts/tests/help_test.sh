#!/usr/bin/env bash
# Every command a person runs answers --help: what it does and what it needs, exit code 0, and
# nothing else done (the scripts build nothing and make no prefix: their build and state folders
# stay empty). A command line a command cannot use is refused naming the argument.
#   help_test.sh <build folder>
set -uo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
W=$root/scripts/wine-run
failures=0
check() {  # check <what> <condition...>
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# The scripts, with build and state folders of their own that must stay empty.
empty=$(mktemp -d /tmp/qm-help.XXXXXX)
trap 'rm -rf "$empty"' EXIT
mkdir -p "$empty/build" "$empty/state"
for script in run.sh own-site.sh; do
  out=$(QM_BUILD=$empty/build QM_STATE=$empty/state timeout 60 "$root/scripts/$script" --help 2>"$empty/err")
  code=$?
  check "$script --help: exit 0, what it does and needs, nothing on stderr" \
    [ $code = 0 -a -n "$(grep '^usage: ' <<<"$out")" -a -n "$(grep 'It needs' <<<"$out")" -a ! -s "$empty/err" ]
  check "$script --help: nothing built, no prefix made" [ -z "$(ls -A "$empty/build" "$empty/state" | grep -v ':$')" ]
done

# (command, arguments, exit code, what stderr must name)
while IFS='|' read -r what command args code named; do
  eval "set -- $args"
  case $command in
    *.sh) err=$(QM_BUILD=$empty/build QM_STATE=$empty/state timeout 60 "$root/scripts/$command" "$@" 2>&1 >/dev/null) ;;
    *) err=$(timeout 120 "$W" "$build/$command" "$@" 2>&1 >/dev/null </dev/null) ;;
  esac
  got=$?
  check "$what: exit $got (want $code), naming $named in: $(head -n1 <<<"$err")" \
    [ "$got" = "$code" -a -n "$(grep -F -- "$named" <<<"$err")" ]
done <<'EOF'
run.sh with an argument|run.sh|x|2|no argument x
own-site.sh with a mistyped project|own-site.sh|/nowhere/shop.wiz|2|no project file /nowhere/shop.wiz
own-site.sh without a project|own-site.sh||2|no project file given
packtool with no such command|builder/packtool.exe|frob a b|2|no command frob
packtool settings with one argument too many|builder/packtool.exe|settings a b c|2|no more: c
packtool run with an option it does not know|builder/packtool.exe|run a.wiz b.exe --icno x|2|no option --icno
setup_headless with no such command|setup/setup_headless.exe|frob|2|no command frob
setup_headless remove with a title in two words|setup/setup_headless.exe|remove My Shop|2|no more: Shop
quillmarsh_close with no title|browser/quillmarsh_close.exe||3|no window title given
quillmarsh_close with seconds that are no number|browser/quillmarsh_close.exe|Shop soon|3|no number above 0: soon
pagerequest with an option it does not know|browser/pagerequest.exe|x.exe a.asp --sitee y|2|no option --sitee
EOF
check "the refusals built nothing and made no prefix" [ -z "$(ls -A "$empty/build" "$empty/state" | grep -v ':$')" ]

# The programs: --help on stdout, exit 0, nothing on stderr.
for program in builder/packtool.exe browser/pagerequest.exe setup/setup_headless.exe browser/quillmarsh_close.exe; do
  out=$(timeout 120 "$W" "$build/$program" --help 2>"$empty/err" </dev/null | tr -d '\r')
  code=$?
  check "$(basename "$program") --help: exit 0, what it does and needs, its exit codes" \
    [ $code = 0 -a -n "$(grep 'It needs' <<<"$out")" -a -n "$(grep -E '^  0  ' <<<"$out")" -a ! -s "$empty/err" ]
done
echo "$failures failure(s)"
[ $failures = 0 ]
