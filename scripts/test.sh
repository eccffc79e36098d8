#!/usr/bin/env bash
# Builds everything and runs every test, unit and integration alike.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
cd "$top/build"
# Integration tests start their own X, sound and bus servers; a display or
# session of the caller must not leak into them.
env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS \
  ctest --output-on-failure --timeout 900 -j "$(( $(nproc) > 2 ? $(nproc) / 2 : 2 ))" "$@"
