#!/usr/bin/env bash
# Sets up, builds and runs the saver: scripts/run.sh [ARGS...] (with no display, a picture).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release >/dev/null
exe=build/release/src/dintels
if [ $# -gt 0 ]; then
  exec "$exe" "$@"
fi
out="${DINTELS_PICTURE:-$PWD/dintels.png}"
exec "$exe" --render "$out" --size 1280x720 --seed "$(date +%s)" --ticks 3000
