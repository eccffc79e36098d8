#!/usr/bin/env bash
# End-to-end: the real Zenli2 against ffmpeg's x11grab, same private display, same scene, same
# area and length, codecs set up alike; prints one table of medians and ratios (ours / ffmpeg).
#
#   bench/e2e/run_vs_ffmpeg.sh [--build DIR] [--codecs DIB,MJPG,HFYU,H264,FFV1,ZMBV,MSVC]
#                              [--fps 30,60] [--scenes full,desktop] [--seconds 5] [--runs 3]
#                              [--full-hz HZ] [--desktop-hz 60] [--keep LOGDIR]
#
# The build folder defaults to build/ beside bench/ (cmake -S . -B build -G Ninja && cmake
# --build build builds Zenli2 and the scene). Needs Xvfb, ffmpeg and ffprobe. Progress goes to
# standard error, the table to standard output. A quick look: --codecs DIB,H264 --fps 30 --runs 1
# The full run (all codecs, 30 and 60 fps, both scenes, 3 runs of 5 s) takes about 25 minutes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${ZENTREL_BUILD:-$here/../../build}"
args=()
while (($#)); do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --build=*) build="${1#--build=}"; shift ;;
        *) args+=("$1"); shift ;;
    esac
done
exec python3 "$here/e2e_bench.py" --build "$(cd "$build" && pwd)" "${args[@]+"${args[@]}"}"
