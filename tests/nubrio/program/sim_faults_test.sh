#!/bin/sh
# The whole program against a board that fails as VELKA_SIM_FAULTS scripts
# it, in the combined mode (prepared ARM and NXP images beside the program):
# the ARM part's failure is shown with the step that failed, the NXP part is
# not started (the boot loader is never asked for) and the program stays
# open; the board holds nothing new.
# usage: sim_faults_test.sh NUBRIO SAMPLE_IMAGES
nubrio=$1
samples=$2
fail() { echo "FAIL: $*"; [ -f "$work/out" ] && cat "$work/out"; exit 1; }

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# The program looks for its images beside itself; its libraries it finds by
# their build paths.
cp "$nubrio" "$work/nubrio"
"$samples" "$work/writeFile" >/dev/null || fail "no sample images"
mkdir -m 700 "$work/run"
export QT_QPA_PLATFORM=offscreen VELKA_LOG_ECHO=1 VELKA_SIM_STATE="$work/sim" \
  VELKA_DRIVES="$work/drives" XDG_RUNTIME_DIR="$work/run"
VELKA_SIM_FAULTS='CMD_EraseSectorARM=refuse' "$work/nubrio" >"$work/out" 2>&1 &
pid=$!

# Until the failure is shown (a bound for a loaded machine, not a wait).
i=0
until grep -q 'ARM updating is Error' "$work/out"; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before the failure was shown"
  i=$((i + 1))
  [ $i -le 600 ] || fail "no failure shown in 60 s"
  sleep 0.1
done
grep -q '^CMD_EraseSectorARM(4) -> ' "$work/out" || fail "the box does not name the step"
grep -q 'CMD_EraseSectorARM(Err)' "$work/out" || fail "no CMD_EraseSectorARM(Err) line"
# The NXP worker ends right after the ARM worker; a program that closed
# itself as after success would be gone by now.
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the program closed itself after a failed ARM part"
kill "$pid"
wait "$pid" 2>/dev/null
pid=
[ ! -e "$work/sim/arm.bin" ] || fail "the board took an ARM image"
[ ! -e "$work/sim/nxp.bin" ] || fail "the board took an NXP image"
! ls "$work/sim" 2>/dev/null | grep -q boot-drive || fail "the boot loader was asked for"
echo PASS
