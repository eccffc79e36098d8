#!/bin/sh
# Runs the engine and ffmpeg's x11grab side by side (one run, one private display) and prints
# the rates, drops, CPU per frame and their ratios. Build first; pass the seconds per run and
# the number of runs of each (the median run is compared).
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
exec "${ZENTREL_BUILD_DIR:-$here/build}/bench-bin/engine_capture_bench" "$@"
