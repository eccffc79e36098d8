#!/usr/bin/env bash
# Runs the recorder on a private virtual display, for machines without one.
#
# Without arguments it makes a demo recording: a moving scene on the private display, a few
# seconds recorded with the default settings ("Zenli2 -recx"), stopped from a second process
# ("Zenli2 -stop"), then the file's path and what ffprobe reads in it. With arguments it runs
# Zenli2 with them on the private display instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$top/build/bin
seconds=${ZENTREL_DEMO_SECONDS:-4}
work=$(mktemp -d "${TMPDIR:-/tmp}/zentrel-demo.XXXXXX")

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 200); do [[ -s $work/display ]] && break; sleep 0.05; done
if [[ ! -s $work/display ]]; then
  echo "The private virtual display did not start; see $work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
echo "Started a private virtual display $DISPLAY"

# Everything the recorder keeps (settings, documents folder) stays in the demo's folder.
export ZENTREL_REGISTRY_ROOT=${ZENTREL_REGISTRY_ROOT:-$work/registry}
export HOME=$work/home
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

if command -v openbox >/dev/null; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
    sleep 0.05
  done
fi

if [[ $# -gt 0 ]]; then
  "$bin/Zenli2" "$@"
  exit $?
fi

# Something to see: a coloured desktop, the test scene when it is built, and the pointer
# moving in any case (the cursor is drawn into every frame).
xsetroot -solid '#3a6ea5' 2>/dev/null || true
if [[ -x $bin/zentrel-test-scene ]]; then
  "$bin/zentrel-test-scene" --geometry 640x480+0+0 >"$work/scene.log" 2>&1 &
  pids+=($!)
fi
(
  while true; do
    for x in 60 120 180 240 300 240 180 120; do
      xdotool mousemove "$x" $((x / 2 + 60)) 2>/dev/null || exit 0
      sleep 0.1
    done
  done
) &
pids+=($!)

recordings=$work/recordings
mkdir -p "$recordings"
echo "Recording $seconds seconds with the default settings ..."
"$bin/Zenli2" -recx -a "$recordings/demo.avi" >"$work/zenli2.log" 2>&1 &
recorder=$!

# The recorder is up once its main window (the one that publishes its button captions) is
# there; other windows of the program may carry the same title.
recording_window() {
  local w
  for w in $(xdotool search --name '^Zentrel' 2>/dev/null); do
    if xprop -id "$w" _ZENTREL_CAPTION_1000 2>/dev/null | grep -q '='; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
for _ in $(seq 200); do
  recording_window >/dev/null && break
  kill -0 "$recorder" 2>/dev/null || break
  sleep 0.05
done
sleep "$seconds"
"$bin/Zenli2" -stop

status=0
for _ in $(seq 200); do kill -0 "$recorder" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$recorder" 2>/dev/null; then
  echo "The recorder did not end after the stop; closing it." >&2
  "$bin/Zenli2" -exit || true
  sleep 1
  kill "$recorder" 2>/dev/null || true
fi
wait "$recorder" || status=$?

file=$(ls "$recordings"/*.avi 2>/dev/null | head -n1 || true)
if [[ -z $file ]]; then
  echo "No recording was made (exit code $status); the recorder said:" >&2
  cat "$work/zenli2.log" >&2
  exit 1
fi
echo "Recorded: $file"
if command -v ffprobe >/dev/null; then
  ffprobe -v error -count_frames -show_entries \
    format=duration,size:stream=codec_name,width,height,r_frame_rate,nb_read_frames \
    -of default=noprint_wrappers=1 "$file"
fi
