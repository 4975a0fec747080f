#!/usr/bin/env bash
# Sets up, builds and runs the saver: scripts/run.sh [ARGS...]
# With no arguments: the saver full screen on the display, or without one a picture of it.
set -euo pipefail
out="${DINTELS_PICTURE:-$PWD/dintels.png}"
cd "$(dirname "$0")/.."
echo "run.sh: checking the Debian packages the build needs" >&2
scripts/setup.sh
echo "run.sh: building the program (build/release/src/dintels)" >&2
scripts/build.sh release dintels >/dev/null
exe=build/release/src/dintels
if [ $# -gt 0 ]; then
  exec "$exe" "$@"
fi
if [ -n "${DISPLAY:-}" ]; then
  echo "run.sh: running the saver; a key, a button or a move ends it" >&2
  exec "$exe" /s
fi
echo "run.sh: no display: running the saver on a screen in memory, writing $out" >&2
exec "$exe" --render "$out" --size 1280x720 --seed "$(date +%s)" --ticks 3000
