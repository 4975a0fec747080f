#!/usr/bin/env bash
# Sets up and runs every test: GCC optimised and unoptimised, and Clang, with the same goldens.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
status=0
for preset in release debug clang; do
  echo "== $preset"
  scripts/build.sh "$preset" >/dev/null
  ctest --preset "$preset" -j"$(nproc)" || status=1
done
exit $status
