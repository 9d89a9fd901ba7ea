#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are missing; with
# ZMB_ARCH=arm64 or armhf, also that architecture's cross toolchain, libraries and qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arch.sh
packages=(build-essential cmake ninja-build pkg-config libncurses-dev libvterm-dev
          libgtest-dev libgmock-dev faketime clang libclang-rt-dev tzdata "${zmb_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ -n "$zmb_arch" ] && ! dpkg --print-foreign-architectures | grep -qx "$zmb_arch"; then
  $sudo dpkg --add-architecture "$zmb_arch"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
