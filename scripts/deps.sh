#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# The 32-bit build's packages are i386 ones installed beside the 64-bit ones.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build ccache pkg-config file lld
  libgtest-dev libgmock-dev libbenchmark-dev libtbb-dev libtinyobjloader-dev
  zlib1g-dev libpng-dev libjpeg-dev libtiff-dev libgif-dev
  # the launcher's SHA-256
  nettle-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0
  libwxgtk3.2-dev libxi-dev
  xvfb xauth locales xdotool openbox
  clang libclang-rt-14-dev
  # velvoraPrism-32
  g++-multilib
  libwxgtk3.2-dev:i386 libgtest-dev:i386 libgmock-dev:i386
  zlib1g-dev:i386 libpng-dev:i386 libjpeg-dev:i386 libtiff-dev:i386 libgif-dev:i386 nettle-dev:i386
  libgl-dev:i386 libx11-dev:i386 libxi-dev:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386
)

need_arch=0
dpkg --print-foreign-architectures | grep -qx i386 || need_arch=1

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && [ $need_arch -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# The package lists must be read again once the architecture is added.
[ $need_arch -eq 1 ] && $SUDO dpkg --add-architecture i386
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
