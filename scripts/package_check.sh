#!/usr/bin/env bash
# The package checked as a Debian packager does, in a clean Debian 12 chroot made here under
# build/package: apt-get build-dep of the source, dpkg-buildpackage of a clone of the tree as
# committed (source and binary, with the unit tests), lintian, a second build of the source
# package in another folder that must give the same package, hardening-check, and the
# autopkgtest on what was built. Needs root, and the archive.
#   scripts/package_check.sh [RESULTS.xml]
# RESULTS.xml gets one test case for count_results.py: passed, or failed at a named step.
set -euo pipefail
cd "$(dirname "$0")/.."
source_tree=$PWD
results=${1:-}
work=$source_tree/build/package
chroot=$work/chroot
# The archive apt uses here, so that the chroot comes from where every other package does.
apt_mirror=$(grep -hE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
  /etc/apt/sources.list.d/*.list 2>/dev/null | grep -oE 'https?://[^ ]*/debian/?( |$)' |
  head -n1 | tr -d ' ' || true)
mirror=${DINTELS_DEBIAN_MIRROR:-${apt_mirror:-http://deb.debian.org/debian}}
step="starting"
started=$(date +%s)

say() { echo "package_check: $*"; }

# Every mount under the chroot, deepest first.
unmount_all() {
  local target
  for target in $(findmnt -rn -o TARGET | grep -E "^$chroot(/|$)" | sort -r); do
    umount "$target" || umount -l "$target"
  done
}

# Processes left running inside the chroot were started by this script: they end with it.
end_chroot_processes() {
  local pid root
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    root=$(readlink "/proc/$pid/root" 2>/dev/null) || continue
    if [ "$root" = "$chroot" ]; then
      say "ending process $pid left in the chroot: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
}

report() {
  local status=$? seconds=$(($(date +%s) - started))
  [ -d "$chroot" ] && { end_chroot_processes; unmount_all; }
  if [ "$status" -eq 0 ]; then
    say "passed in ${seconds}s"
  else
    say "failed at: $step (after ${seconds}s)"
  fi
  if [ -n "$results" ]; then
    local failure=""
    [ "$status" -eq 0 ] || failure="<failure message=\"failed at: $step\"/>"
    cat >"$results" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="package" tests="1"><testcase name="package_check" status="run" time="$seconds">$failure</testcase></testsuite>
XML
  fi
}
trap report EXIT

# Runs a step, its output in a log of its own, shown in part when it fails.
run_step() {
  step=$1
  shift
  local log="$work/$step.log" at
  at=$(date +%s)
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log"
    return 1
  fi
  say "$step: $(($(date +%s) - at))s"
}

in_chroot() { chroot "$chroot" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }
as_builder() { in_chroot setpriv --reuid=builder --regid=builder --init-groups \
  env HOME=/build/home "$@"; }

[ "$(id -u)" -eq 0 ] || { say "needs root (debootstrap, chroot)"; exit 1; }
for tool in debootstrap lintian git; do
  command -v "$tool" >/dev/null || { say "needs $tool (scripts/setup.sh installs it)"; exit 1; }
done

mkdir -p "$work"
if [ -d "$chroot" ]; then
  end_chroot_processes
  unmount_all
  rm -rf --one-file-system "$chroot"
fi
run_step debootstrap debootstrap --variant=buildd bookworm "$chroot" "$mirror"
mount -t proc proc "$chroot/proc"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$chroot/dev/pts"
mount -t tmpfs -o mode=1777 shm "$chroot/dev/shm"
cp /etc/resolv.conf "$chroot/etc/resolv.conf"
run_step user in_chroot useradd --create-home --home-dir /build/home builder
# The packager's fresh clone of the tree as committed.
run_step clone git clone --quiet --no-hardlinks "$source_tree" "$chroot/build/dintels"
in_chroot chown -R builder:builder /build
run_step build-dep in_chroot sh -c 'apt-get update && cd /build/dintels && apt-get build-dep -y ./'
run_step dpkg-buildpackage as_builder sh -c \
  "cd /build/dintels && DEB_BUILD_OPTIONS=parallel=$(nproc) dpkg-buildpackage -us -uc"
changes=$(ls "$chroot"/build/dintels_*_"$(dpkg --print-architecture)".changes)
dsc=$(ls "$chroot"/build/dintels_*.dsc)
deb=$(ls "$chroot"/build/dintels_*.deb)
# Lintian reads the results as a user, not as root.
run_step lintian setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent \
  lintian -I -E --pedantic --fail-on error,warning "$changes"
grep -E '^[EW]: ' "$work/lintian.log" && { step=lintian; exit 1; }

# The source package unpacked elsewhere and built again, without the tests, gives the same
# programs byte for byte: nothing in them depends on where or how they were built.
run_step rebuild as_builder sh -c "cd /build && mkdir again && dpkg-source -x ${dsc##*/} again/dintels &&
  cd again/dintels && DEB_BUILD_OPTIONS='nocheck parallel=$(nproc)' dpkg-buildpackage -us -uc -b -Pnocheck"
step=reproducible
check=$chroot/build/check
rm -rf "$check"
mkdir -p "$check"
dpkg-deb -x "$deb" "$check/first"
dpkg-deb -x "$chroot/build/again/${deb##*/}" "$check/again"
dpkg-deb -x "$(ls "$chroot"/build/dintels-dbgsym_*.deb)" "$check/dbgsym"
for program in usr/bin/dintels usr/libexec/dintels/dintels-guard; do
  cmp "$check/first/$program" "$check/again/$program" || { say "/$program differs between builds"; exit 1; }
done
cmp "$deb" "$chroot/build/again/${deb##*/}" || { say "the two .deb files differ"; exit 1; }
say "reproducible: the two builds' packages are the same"

run_step test-tools in_chroot apt-get install -y --no-install-recommends autopkgtest devscripts
# PIE, stack protector, fortify, RELRO and BIND_NOW as hardening-check sees them. Its test of
# control-flow protection reads the linked program's IBT/SHSTK mark, which no program linked
# on Debian 12 gets (its C library's start files carry none); what the compiler was told,
# stack clash protection included, every compilation unit's record in the debug symbols says.
run_step hardening-check in_chroot hardening-check --nocfprotection /build/check/first/usr/bin/dintels \
  /build/check/first/usr/libexec/dintels/dintels-guard
find "$check/dbgsym" -name '*.debug' -exec readelf -z -p .debug_str {} + 2>/dev/null |
  grep -o 'GNU C.*' | sort -u >"$work/producers.txt"
if [ ! -s "$work/producers.txt" ] ||
   grep -v -e '-fstack-clash-protection' "$work/producers.txt" ||
   grep -v -e '-fcf-protection' "$work/producers.txt"; then
  say "a compilation unit was built without stack clash or control-flow protection"
  exit 1
fi
say "hardening: $(wc -l <"$work/producers.txt") compiler command(s), each with both protections"

run_step autopkgtest in_chroot autopkgtest --output-dir /build/autopkgtest \
  "/build/${dsc##*/}" "/build/${deb##*/}" -- null
