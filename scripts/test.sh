#!/usr/bin/env bash
# Sets up and runs every test: GCC optimised and unoptimised, Clang, and Clang with the address
# and undefined-behaviour sanitizers, with the same goldens; then the Debian package, built and
# tried in a clean chroot (scripts/package_check.sh).
# Ends with one line over all of them, "all: N passed, M failed"; the status says the same.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
# Without the compositors' tree the Wayland tests skip, except in CI, where they fail.
sudo=""
[ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo="sudo"
$sudo scripts/wayland_chroot.sh || echo "test.sh: no Wayland compositors; their tests skip" >&2
results=()
broken=0
for preset in release debug clang asan; do
  echo "== $preset"
  file="$PWD/build/$preset/ctest-results.xml"
  rm -f "$file"
  if ! scripts/build.sh "$preset" >/dev/null; then
    echo "== $preset: the build failed (counted as one failure)"
    broken=$((broken + 1))
    continue
  fi
  ctest --preset "$preset" -j"$(nproc)" --output-junit "$file"
  results+=("$file")
done
# The package as a packager checks it, in a clean Debian 12 chroot: one test of its own.
echo "== package"
rm -f "$PWD/build/package/results.xml"
scripts/package_check.sh "$PWD/build/package/results.xml"
results+=("$PWD/build/package/results.xml")
exec python3 scripts/count_results.py --failed "$broken" "${results[@]}"
