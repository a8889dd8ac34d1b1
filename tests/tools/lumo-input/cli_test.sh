#!/bin/sh
# lumo-input's command line, and a short run on the simulated device that
# prints its event stream instead of making a device.
set -u
BIN=$1
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELKA_DRIVES="$work/drives" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

expect() {  # expect RC PATTERN ARGS...: exit code and a line of the output
  want=$1 pattern=$2
  shift 2
  "$BIN" "$@" >"$work/out" 2>&1
  rc=$?
  if [ "$rc" -ne "$want" ] || ! grep -q -- "$pattern" "$work/out"; then
    echo "FAIL: lumo-input $* gave $rc (want $want, /$pattern/):"
    cat "$work/out"
    fail=1
  fi
}

expect 0 "Usage:" --help
expect 0 "^lumo-input [0-9]" --version
expect 64 "not expected" --bogus
expect 64 "range" --slots 0
expect 64 "bus" --bus pci
expect 64 "hexadecimal" --vendor 12345
expect 2 "/nonexistent/uinput: No such file or directory" --uinput /nonexistent/uinput
expect 2 "71-velka-uinput.rules" --uinput /nonexistent/uinput

# The simulated touches: contacts with tracking IDs, frames, and every one
# let go when the run ends.
"$BIN" --print --frames 30 >"$work/events" 2>"$work/err"
rc=$?
starts=$(grep -c "^EV_ABS ABS_MT_TRACKING_ID [0-9]" "$work/events")
ends=$(grep -c "^EV_ABS ABS_MT_TRACKING_ID -1" "$work/events")
frames=$(grep -c "^EV_SYN SYN_REPORT 0" "$work/events")
if [ "$rc" -ne 0 ] || [ "$starts" -lt 1 ] || [ "$starts" -ne "$ends" ] || [ "$frames" -lt 30 ] ||
   [ "$(tail -n 1 "$work/events")" != "EV_SYN SYN_REPORT 0" ]; then
  echo "FAIL: --print run gave $rc, $starts contacts, $ends ends, $frames frames"
  tail -n 20 "$work/events"
  cat "$work/err"
  fail=1
fi
exit $fail
