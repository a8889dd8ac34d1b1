#!/usr/bin/env bash
# The main job on the simulated hardware: build Nubrio, place a sample ARM image
# and a sample NXP image in writeFile/ROM and writeFile/NXP beside the program,
# start it on the simulated controller (in a window when there is a display,
# offscreen otherwise), let it update both and close itself, then compare what
# the simulated board was flashed with against the two images.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target nubrio velka-sample-images

bin=build/nubrio
write_file="$bin/writeFile"
rm -rf "$write_file"
build/tools/sample-images/velka-sample-images "$write_file" >/dev/null
arm_image=$(ls "$write_file"/ROM/*.bin | head -n1)
nxp_image=$(ls "$write_file"/NXP/*.bin | head -n1)

export VELKA_SIM_STATE="$(mktemp -d)"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then export XDG_RUNTIME_DIR="$(mktemp -d)"; chmod 700 "$XDG_RUNTIME_DIR"; fi
export VELKA_DRIVES="$(mktemp -d)"
echo "Nubrio: updating ARM ($(basename "$arm_image")) and NXP ($(basename "$nxp_image")) on the simulated board"
# A run that fails leaves the window open; the bound ends it.
set +e
timeout 180 "$bin/nubrio"
rc=$?
set -e
[ $rc -eq 124 ] && echo "Nubrio did not close itself within 180 s"

ok=1
if cmp -s "$arm_image" "$VELKA_SIM_STATE/arm.bin"; then
  echo "ARM: the board holds the image (262144 bytes)"
else
  echo "ARM: the board does NOT hold the image"; ok=0
fi
if cmp -s "$nxp_image" "$VELKA_SIM_STATE/nxp.bin"; then
  echo "NXP: the board holds the image ($(stat -c %s "$nxp_image") bytes)"
else
  echo "NXP: the board does NOT hold the image"; ok=0
fi
rm -rf "$VELKA_SIM_STATE" "$VELKA_DRIVES"
if [ $ok -eq 1 ]; then echo "Main job: SUCCESS"; exit 0; fi
echo "Main job: FAILURE"; exit 1
