#!/usr/bin/env bash
# Sets up, builds and runs the saver: scripts/run.sh [ARGS...]
# With no arguments: the saver full screen on the display, or without one a picture of it.
set -euo pipefail
out="${DINTELS_PICTURE:-$PWD/dintels.png}"
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release >/dev/null
exe=build/release/src/dintels
if [ $# -gt 0 ]; then
  exec "$exe" "$@"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe" /s
fi
echo "No display: running the saver on a screen in memory instead." >&2
exec "$exe" --render "$out" --size 1280x720 --seed "$(date +%s)" --ticks 3000
