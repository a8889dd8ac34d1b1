#!/usr/bin/env bash
# Builds and runs the tests. "scripts/test.sh" for the normal build,
# "scripts/test.sh asan" or "scripts/test.sh tsan" for a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
bash scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen VELKA_LOG_ECHO=0
export VELKA_SIM_STATE="$(mktemp -d)" VELKA_DRIVES="$(mktemp -d)"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then export XDG_RUNTIME_DIR="$(mktemp -d)"; chmod 700 "$XDG_RUNTIME_DIR"; fi
ctest --preset "$preset" -j"$(nproc)" --timeout 300
