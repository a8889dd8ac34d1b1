#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need.
# Idempotent: does nothing when every package is there.
set -euo pipefail
# gnuplot-x11: the graph's gnuplot, with its own interactive window (x11, wxt)
# on a display and the PNG terminal without one; gnuplot-qt would bring Qt 5
# beside our Qt 6, gnuplot-nox has no window at all.
PKGS=(g++ cmake make pkg-config git libgtest-dev libgmock-dev libbenchmark-dev
      qt6-base-dev libgl1-mesa-dev libudev-dev umockdev libumockdev-dev
      libsdl1.2-dev libsdl-ttf2.0-dev libsdl-gfx1.2-dev fonts-liberation
      libusb-1.0-0-dev libfontconfig-dev
      libevdev-dev libcli11-dev help2man
      fonts-vlgothic
      clang libclang-rt-14-dev
      gnuplot-x11
      libpcap-dev zlib1g-dev tshark)
# fonts-vlgothic: a small Japanese Gothic font, so the Japanese texts of the
# dialogs render. clang and its runtime (libFuzzer, sanitizers): the fuzz
# targets (scripts/fuzz.sh). libevdev-dev and libcli11-dev: lumo-input (its
# uinput device and its command line); help2man: its manual page.
# libpcap-dev, zlib1g-dev: LUMO's recordings of its device traffic (pcap
# files, read compressed too); tshark, a standard reader of them, for a test
# (its question about capturing as a non-root user is answered with the
# default, no, by the non-interactive install).
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
