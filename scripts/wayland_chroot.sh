#!/usr/bin/env bash
# Makes the Debian 13 tree whose sway and labwc the Wayland tests run, once: a second call finds
# it ready and returns at once. The tree lives in DINTELS_WAYLAND_ROOT, by default
# build/wayland-root in the source tree; deleting it makes the next call build it anew.
#   scripts/wayland_chroot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="${DINTELS_WAYLAND_ROOT:-$PWD/build/wayland-root}"
suite=trixie
packages=(sway labwc wlr-randr wlrctl)
stamp="$root/.dintels-ready"
wanted="$suite ${packages[*]}"

[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && exit 0
[ "$(id -u)" -eq 0 ] || { echo "wayland_chroot: making $root needs root" >&2; exit 1; }

# The mirror apt already uses, so that the tree comes from where every other package does.
mirror() {
  local uri
  uri=$(grep -hE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
          /etc/apt/sources.list.d/*.list 2>/dev/null |
        grep -oE '(https?|file)://[^ ]*/debian/?( |$)' | head -n1 | tr -d ' ')
  echo "${uri:-http://deb.debian.org/debian}"
}

# A tree left half made by a stopped run is made again from nothing; mounts first.
unmount_all() {
  local target
  for target in $(findmnt -rn -o TARGET | grep -F "$root/" | sort -r); do
    umount -l "$target"
  done
}

mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && exit 0
started=$(date +%s)
unmount_all
rm -rf "$root"
echo "wayland_chroot: making $root from $(mirror) ($suite)" >&2
# In a mount namespace of its own, so that what it mounts in the tree goes when it does.
unshare --mount --propagation private \
  debootstrap --variant=minbase "$suite" "$root" "$(mirror)" >"$root.log" 2>&1 ||
  { echo "wayland_chroot: debootstrap failed; see $root.log" >&2; exit 1; }
unshare --mount --propagation private sh -c '
  tree=$1 && shift && mount -t proc proc "$tree/proc" &&
  chroot "$tree" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "$@"' sh "$root" "${packages[@]}" >>"$root.log" 2>&1 ||
  { echo "wayland_chroot: apt-get install failed; see $root.log" >&2; exit 1; }
chroot "$root" apt-get clean
# labwc leaves at once without this folder; each compositor gets a fresh /tmp, made the same.
install -d -m 1777 "$root/tmp/.X11-unix"
echo "$wanted" >"$stamp"
echo "wayland_chroot: ready in $(($(date +%s) - started)) s" >&2
