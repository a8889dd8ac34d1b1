#!/usr/bin/env bash
# pgnuplot without a display: plot.png keeps the last good plot, a bad plot
# command leaves it alone, and gnuplot's output never reaches stdout; an
# unwritable plot folder is a message and exit 1.
#
#   pgnuplot_test.sh PGNUPLOT       (exit 77: skipped, no gnuplot)
set -uo pipefail
pgnuplot=$1
command -v gnuplot >/dev/null || { echo "gnuplot is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }

export VELKA_PLOT_DIR=$work/plots
printf 'plot sin(x)\n' | "$pgnuplot" >"$work/out1" 2>"$work/err1" || fail "a good plot: exit $?"
is_png "$work/plots/plot.png" || fail "no PNG after a good plot: $(cat "$work/err1")"
cp "$work/plots/plot.png" "$work/good.png"

# A broken command, then a plot that draws nothing (no such file): both keep
# the good plot; gnuplot's complaints go to stderr.
printf 'plot sin(x\nplot "/nonexistent.dat"\n' | "$pgnuplot" >"$work/out2" 2>"$work/err2"
cmp -s "$work/good.png" "$work/plots/plot.png" || fail "a failed plot changed plot.png"
grep -q "expected" "$work/err2" || fail "gnuplot's error did not reach stderr: $(cat "$work/err2")"
[ "$(find "$work/plots" -type f | wc -l)" = 1 ] || fail "files left in the plot folder: $(ls -A "$work/plots")"

# A good plot after a bad one replaces it again.
printf 'plot sin(x\nplot cos(x)\n' | "$pgnuplot" >"$work/out3" 2>/dev/null
is_png "$work/plots/plot.png" && ! cmp -s "$work/good.png" "$work/plots/plot.png" ||
  fail "the good plot after a bad one did not replace plot.png"

for o in "$work"/out1 "$work"/out2 "$work"/out3; do
  [ -s "$o" ] && fail "pgnuplot wrote to stdout: $(head -c 40 "$o" | od -c | head -2)"
done

# The plot folder cannot be made (a file stands where its parent should be).
touch "$work/file"
rc=0
printf 'plot sin(x)\n' | VELKA_PLOT_DIR=$work/file/plots "$pgnuplot" >"$work/out4" 2>"$work/err4" || rc=$?
[ "$rc" = 1 ] || fail "unwritable folder: exit $rc, not 1"
grep -q "cannot write plots into $work/file/plots" "$work/err4" || fail "no message: $(cat "$work/err4")"
[ -s "$work/out4" ] && fail "unwritable folder: pgnuplot wrote to stdout"

[ "$failures" = 0 ] || exit 1
echo "pgnuplot OK"
