#!/usr/bin/env bash
# Builds everything and runs every test, unit and integration alike; then the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests under
# ThreadSanitizer (scripts/sanitize.sh, separate build trees). A full run on two cores takes
# about fifty minutes, the sanitizers a good half of it. ZENTREL_SANITIZERS=0 skips them; so
# does a run restricted by ctest arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
cd "$top/build"
# Integration tests start their own X, sound and bus servers; a display or
# session of the caller must not leak into them.
env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS \
  ctest --output-on-failure --timeout 900 -j "$(( $(nproc) > 2 ? $(nproc) / 2 : 2 ))" "$@"
if [[ ${ZENTREL_SANITIZERS:-1} != 0 && $# -eq 0 ]]; then
  "$top/scripts/sanitize.sh" all
fi
