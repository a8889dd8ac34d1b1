#!/bin/sh
# The command-line runner's exit status and output streams.
# usage: runner_test.sh RUNNER DATA_DIR
runner=$1
data=$2
fail() { echo "FAIL: $*"; exit 1; }

out=$("$runner" "$data/ok.txt" 2>/tmp/runner_err.$$); rc=$?
[ $rc -eq 0 ] || fail "ok.txt exit $rc"
echo "$out" | grep -q ' : CMD_DriverStart()$' || fail "no stamped call line"
echo "$out" | grep -q ' : CMD_GetVersion()$' || fail "no getversion line"
echo "$out" | grep -q ' :  [0-9]*(ms) => SUCCESS $' || fail "no timed result line"
echo "$out" | grep -qx 'done' || fail "no mes line"

out=$("$runner" "$data/broken.txt" 2>/tmp/runner_err.$$); rc=$?
[ $rc -eq 1 ] || fail "broken.txt exit $rc"
[ "$out" = "before" ] || fail "broken.txt printed: $out"
grep -q "broken.txt:2 Invalid command" /tmp/runner_err.$$ || fail "no error box on stderr"

"$runner" "$data/missing.txt" >/dev/null 2>/tmp/runner_err.$$; rc=$?
[ $rc -eq 2 ] || fail "missing.txt exit $rc"
grep -q "Can't load script file\[$data/missing.txt\]." /tmp/runner_err.$$ || fail "no load message"
rm -f /tmp/runner_err.$$
echo PASS
