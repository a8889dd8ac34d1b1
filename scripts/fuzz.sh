#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, the "fuzz" preset) and runs each for a
# given time: "scripts/fuzz.sh SECONDS [TARGET...]", by default every target
# that fuzz/CMakeLists.txt declares (each builds as build-fuzz/fuzz/NAME_fuzz).
#
# Each target starts from its seed corpus in fuzz/ and keeps what it finds in
# build-fuzz/corpus/TARGET, so later runs go on from there. An input that
# crashes or trips a sanitizer is written to build-fuzz/artifacts/TARGET/ and
# the script fails; replay it with build-fuzz/fuzz/TARGET_fuzz FILE, and once
# mended, add it to fuzz/TARGET/regression/ so every build replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}"
shift
targets=("$@")
bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
if [ ${#targets[@]} -eq 0 ]; then
  for exe in build-fuzz/fuzz/*_fuzz; do
    name="${exe##*/}"
    targets+=("${name%_fuzz}")
  done
fi

export QT_QPA_PLATFORM=offscreen VELKA_LOG_ECHO=0
export VELKA_SIM_STATE="$(mktemp -d)" VELKA_DRIVES="$(mktemp -d)"
trap 'rm -rf "$VELKA_SIM_STATE" "$VELKA_DRIVES"' EXIT
for t in "${targets[@]}"; do
  case "$t" in
    async_report|script_async) seeds=fuzz/reports ;;
    *) seeds="fuzz/$t/corpus" ;;
  esac
  work="build-fuzz/corpus/$t"
  artifacts="build-fuzz/artifacts/$t/"
  mkdir -p "$work" "$artifacts"
  asan_options="${ASAN_OPTIONS:-}"
  # A frame processor holds a 64 MiB dump store; poisoning it on every input
  # costs 12 ms. The target's maps are fixed arrays (UBSan checks their
  # indices) and its frame is a global, so it runs without heap poisoning.
  [ "$t" = lumo_frames ] && asan_options="poison_heap=0${asan_options:+:$asan_options}"
  echo "fuzz: $t for ${seconds} s"
  ASAN_OPTIONS="$asan_options" "build-fuzz/fuzz/${t}_fuzz" "$work" "$seeds" \
    -max_total_time="$seconds" -timeout=25 -artifact_prefix="$artifacts" \
    -print_final_stats=1 >"build-fuzz/$t.log" 2>&1 || {
      tail -n 40 "build-fuzz/$t.log"
      echo "fuzz: $t FAILED (inputs in $artifacts)"
      exit 1
    }
  grep -E "^stat::number_of_executed_units|^Done" "build-fuzz/$t.log" | tr '\n' ' '
  echo
done
echo "fuzz: ${#targets[@]} targets ran clean"
