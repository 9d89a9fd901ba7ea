#!/usr/bin/env bash
# Runs every test: installs packages, builds, runs the suite through CTest. With
# ZMB_SANITIZE=1 it also builds and runs it under AddressSanitizer and UBSan, and with
# ZMB_FUZZ_SECONDS=N it runs each fuzz target for N seconds. With ZMB_ARCH=arm64 or armhf it
# cross-builds the suite for that architecture and runs it under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
source scripts/arch.sh
# Another architecture's suite runs under qemu-user, which this machine then runs as its own.
zmb_enable_qemu
(cd "$zmb_build" && ctest --output-on-failure -j2)
# As root, file modes stop nothing and the tests of read-only files skip: the whole suite runs
# again as nobody, an ordinary user.
as_nobody=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null &&
   setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$PWD/$zmb_build/zmbtests"; then
  as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
tests="$PWD/$zmb_build/zmbtests"
if [ -n "$zmb_arch" ]; then
  # Under qemu-user: the suite again (as nobody when root), each test skipped there said with
  # its reason, ending on the runner's summary.
  echo "The $zmb_arch suite under $zmb_qemu${as_nobody:+ as nobody}, and what it skips:"
  (cd /tmp && "${as_nobody[@]}" "$tests" 2>&1 |
     awk '/^\[ RUN      \]/ { name = $4 } /: Skipped$/ { getline why; print "  skipped " name ": " why }
          /^\[  (PASSED|SKIPPED|FAILED) *\]/ || /^\[==========\]/ { print }'
   exit "${PIPESTATUS[0]}")
  exit 0
fi
if [ ${#as_nobody[@]} -gt 0 ]; then
  echo "The suite as nobody:"
  (cd /tmp && "${as_nobody[@]}" "$tests" --gtest_brief=1)
fi
# The sanitizers and the fuzzers run on this machine's own build only.
if [ "${ZMB_SANITIZE:-0}" = 1 ]; then
  [ -f build-asan/CMakeCache.txt ] || cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZMB_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$(nproc)"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2)
fi
if [ -n "${ZMB_FUZZ_SECONDS:-}" ]; then
  bash scripts/fuzz.sh "$ZMB_FUZZ_SECONDS"
fi
