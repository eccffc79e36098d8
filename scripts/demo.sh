#!/usr/bin/env bash
# Runs the recorder on a private virtual display, for machines without one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$top/build/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/zentrel-demo.XXXXXX")
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
echo "Started a private virtual display $DISPLAY"
export ZENTREL_REGISTRY_ROOT=${ZENTREL_REGISTRY_ROOT:-$work/registry}
"$bin/Zenli2" "$@"
