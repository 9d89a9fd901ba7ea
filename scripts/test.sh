#!/usr/bin/env bash
# Runs every test: installs packages, builds, runs the suite through CTest. With
# ZMB_SANITIZE=1 it also builds and runs it under AddressSanitizer and UBSan, and with
# ZMB_FUZZ_SECONDS=N it runs each fuzz target for N seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
(cd build && ctest --output-on-failure -j2)
# As root, file modes stop nothing and the tests of read-only files skip: the whole suite runs
# again as nobody, an ordinary user.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null &&
   setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$PWD/build/zmbtests"; then
  tests="$PWD/build/zmbtests"
  echo "The suite as nobody:"
  (cd /tmp && setpriv --reuid=65534 --regid=65534 --clear-groups "$tests" --gtest_brief=1)
fi
if [ "${ZMB_SANITIZE:-0}" = 1 ]; then
  [ -f build-asan/CMakeCache.txt ] || cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZMB_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$(nproc)"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2)
fi
if [ -n "${ZMB_FUZZ_SECONDS:-}" ]; then
  bash scripts/fuzz.sh "$ZMB_FUZZ_SECONDS"
fi
