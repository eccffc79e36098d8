#!/usr/bin/env bash
# Builds the recorder and starts it. On a desktop it opens the recorder; with
# no display it starts a private virtual display and makes a demo recording.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" zentrel_program
if [[ -n ${DISPLAY:-} ]]; then
  exec "$top/build/bin/Zenli2" "$@"
fi
exec "$top/scripts/demo.sh" "$@"
