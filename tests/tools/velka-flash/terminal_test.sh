#!/usr/bin/env bash
# velka-flash as a process: its progress bars under a pseudo-terminal end at
# 100 %, and SIGINT while it waits for a board ends it with exit code 130.
#
#   terminal_test.sh VELKA_FLASH VELKA_SAMPLE_IMAGES
set -euo pipefail
flash=$1 samples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELKA_SIM_STATE=$work/sim VELKA_DRIVES=$work/drives XDG_STATE_HOME=$work/state
unset VELKA_CMD_BACKEND
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
"$samples" "$work/wf" >/dev/null

# script(1) gives the program a terminal and writes what it drew.
script -qec "$(printf '%q ' "$flash" --arm "$work/wf/ROM/velka_arm.bin")" "$work/typescript" >/dev/null ||
  fail "the ARM update under a terminal did not succeed"
screen=$(tr -d '\000' <"$work/typescript")
# Each phase's bar is redrawn in place with a carriage return; its last
# drawing is what stays on the screen.
for phase in "ARM erase" "ARM write" "BOARD verify"; do
  last=$(printf '%s' "$screen" | tr '\r' '\n' | grep "^$phase " | tail -1 || true)
  [[ $last =~ \[#+\]\ +100\ % ]] || fail "$phase ends with '$last', not a full bar at 100 %"
  full=$(printf '%s' "$screen" | tr '\r' '\n' | grep -c "^$phase .* 100 %" || true)
  [ "$full" = 1 ] || fail "$phase drew its full bar $full times"
done
grep -q "result: success" <<<"$screen" || fail "no success line on the terminal"
cmp -s "$work/wf/ROM/velka_arm.bin" "$work/sim/arm.bin" || fail "the board holds another ARM image"
ls "$work/state/velka/"velka-flash-*.log >/dev/null 2>&1 || fail "no log file under \$XDG_STATE_HOME/velka"

# No board (a backend that does not exist) and a long --wait: SIGINT ends it.
VELKA_CMD_BACKEND=none "$flash" --arm "$work/wf/ROM/velka_arm.bin" --wait 600 >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 200); do
  grep -q "waiting up to 600 s" "$work/out" && break
  sleep 0.05
done
kill -INT "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" = 130 ] || fail "SIGINT gave exit code $rc, not 130"
grep -q "result: interrupted" "$work/err" || fail "no 'interrupted' result: $(cat "$work/err")"
# The unknown backend is named once, with the ones there are.
[ "$(grep -c 'VELKA_CMD_BACKEND="none" names no backend of the command library (there is: sim)' "$work/err")" = 1 ] ||
  fail "the unknown backend is not named exactly once: $(cat "$work/err")"

[ "$failures" = 0 ] || exit 1
echo "velka-flash on a terminal OK"
