#!/usr/bin/env bash
# Builds the door, the set-up utility and the tests into build/ (installing packages first); with
# ZMB_ARCH=arm64 or armhf, cross-builds them into build-arm64/ or build-armhf/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
source scripts/arch.sh
[ -f "$zmb_build/CMakeCache.txt" ] ||
  cmake -S . -B "$zmb_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${zmb_cmake_arch[@]}" >/dev/null
cmake --build "$zmb_build" -j"$(nproc)"
