#!/usr/bin/env bash
# Every program's command line as Linux users expect it: --help on stdout
# with exit 0, --version, and bad lines refused with a message on stderr and
# exit 64, leaving nothing behind (no option ever becomes a file name).
#
#   command_lines.sh NAME=PATH...
set -uo pipefail
declare -A prog
for a in "$@"; do prog[${a%%=*}]=${a#*=}; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export VELKA_SIM_STATE=$work/sim VELKA_DRIVES=$work/drives XDG_STATE_HOME=$work/state
export VELKA_PLOT_DIR=$work/plots QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=dummy
unset VELKA_CMD_BACKEND DISPLAY WAYLAND_DISPLAY
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs NAME ARGS... with nothing on stdin; sets rc, out, err.
run() {
  local name=$1
  shift
  rc=0
  timeout 60 "${prog[$name]}" "$@" </dev/null >"$work/.out" 2>"$work/.err" || rc=$?
  out=$(cat "$work/.out")
  err=$(cat "$work/.err")
}

for name in "${!prog[@]}"; do
  run "$name" --help
  [ "$rc" = 0 ] || fail "$name --help: exit $rc"
  [[ $out == *"Usage: "*"--help"*"--version"* ]] || fail "$name --help: no usage on stdout: $out"
  [ -z "$err" ] || fail "$name --help wrote to stderr: $err"
  run "$name" --version
  [ "$rc" = 0 ] || fail "$name --version: exit $rc"
  [[ $out =~ ^$name\ \(Velka\ bench\ tool\)\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$name --version: '$out'"
done

# program | arguments (one string, split on blanks) | what stderr says
bad_lines=(
  "velka-flash||nothing to do"
  "velka-flash|--bogus|--bogus"
  "velka-flash|--arm|--arm"
  "velka-flash|--arm --help-me|--help-me"
  "velka-flash|--arm=-x.bin|'-x.bin' looks like an option"
  "velka-flash|--list --arm a.bin|excludes"
  "velka-flash|--quiet --json --list|excludes"
  "velka-flash|--drive /media/x --arm a.bin|--drive requires --nxp"
  "velka-flash|--arm a.bin --wait x|'x' is not a number from 0 to 86400"
  "velka-flash|--arm a.bin --wait -1|'-1' is not a number"
  "velka-flash|--arm a.bin --wait 86401|'86401' is not a number"
  "velka-flash|--list extra|extra"
  "script-runner||SCRIPT is required"
  "script-runner|--bogus s.txt|--bogus"
  "script-runner|--serial-mode x s.txt|'x' is not a number from 0 to 3"
  "script-runner|--serial-mode 99 s.txt|'99' is not a number from 0 to 3"
  "script-runner|--serial-mode -1 s.txt|'-1' is not a number"
  "script-runner|--serial-mode|--serial-mode"
  "script-runner|a.txt b.txt|b.txt"
  "script-runner|-- -x.txt|'-x.txt' looks like an option"
  "velka-sample-images||DIR is required"
  "velka-sample-images|--bogus|DIR is required"
  "velka-sample-images|--bogus d|--bogus"
  "velka-sample-images|-- --help|'--help' looks like an option"
  "velka-sample-images|a b|b"
  "lumo-demo|--seconds x|'x' is not a number from 0 to 86400"
  "lumo-demo|--seconds -1|'-1' is not a number"
  "lumo-demo|--seconds|--seconds"
  "lumo-demo|--save /nonexistent/dir/x.bmp|cannot write into /nonexistent/dir"
  "lumo-demo|--save=--x.bmp|'--x.bmp' looks like an option"
  "lumo-demo|extra|extra"
  "pgnuplot|--bogus|--bogus"
  "pgnuplot|plot.gp|plot.gp"
  "lumo-input|--bogus|--bogus"
  "lumo-input|--bus carrier|carrier"
  "nubrio|--bogus|--bogus"
  "nubrio|file.bin|file.bin"
)
for line in "${bad_lines[@]}"; do
  IFS='|' read -r name args says <<<"$line"
  [ -n "${prog[$name]:-}" ] || continue  # nubrio only with the GUI build
  # shellcheck disable=SC2086
  run "$name" $args
  [ "$rc" = 64 ] || fail "$name $args: exit $rc, not 64 ($err)"
  [[ $err == *"$says"* ]] || fail "$name $args: stderr lacks \"$says\": $err"
  [[ $err == *"Try '$name --help'"* ]] || fail "$name $args: no pointer to --help: $err"
  [ -z "$out" ] || fail "$name $args wrote to stdout: $out"
done

# Nothing was created by any of these lines (the run's own capture files aside).
left=$(find . -mindepth 1 ! -name '.out' ! -name '.err' | head -5)
[ -z "$left" ] || fail "command lines left files behind: $left"

[ "$failures" = 0 ] || exit 1
echo "command lines OK"
