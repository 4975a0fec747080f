#!/usr/bin/env bash
# Configures and builds one preset (release unless told), all or one target:
#   scripts/build.sh [PRESET [TARGET]]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)" ${2:+--target "$2"}
