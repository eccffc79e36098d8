#!/usr/bin/env bash
# Installs what the build needs, then configures and builds into build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -Wno-dev >/dev/null
cmake --build "$top/build" --parallel "$(nproc)"
