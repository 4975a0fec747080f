#!/usr/bin/env bash
# Installs the Debian packages the build, the saver and the tests need, when they are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config g++ clang clang-format libclang-rt-14-dev
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xkb-dev libxcb-shape0-dev libxcb-render0-dev
  libxcb-screensaver0-dev libxcb-dpms0-dev libxkbcommon-dev libwayland-dev wayland-protocols
  libxkbcommon-x11-dev libfreetype-dev libfontconfig-dev libpng-dev fonts-dejavu-core xkb-data
  libgtest-dev libgmock-dev libbenchmark-dev
  libpam0g-dev libxcb-composite0-dev libxcb-xinput-dev
  libx11-dev libxext-dev libxfixes-dev libxss-dev libxres-dev libxcomposite-dev libxtst-dev xvfb xdotool openbox x11-xserver-utils x11-utils xclip
  x11-xkb-utils xss-lock xautolock python3-dbusmock xinput xcompmgr picom
  dbus-daemon dbus-bin imagemagick python3
  dpkg-dev debhelper lintian fakeroot file groff-base desktop-file-utils librsvg2-bin
  debootstrap grim wtype foot swaylock swayidle weston
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
[ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || [ -n "$sudo" ] ||
    { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  echo "setup: installing ${missing[*]}" >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
