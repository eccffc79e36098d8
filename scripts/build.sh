#!/usr/bin/env bash
# Installs what the build needs, then configures and builds into build/: everything, or only
# the targets named (scripts/run.sh names what running needs).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -Wno-dev >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$top/build" --parallel "$(nproc)" "${targets[@]}"
