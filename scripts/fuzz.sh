#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given seconds (default 60)
# from the seed corpora under tests/fuzz/corpus; a crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash scripts/deps.sh
[ -f build-fuzz/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
  -DZMB_FUZZ=ON -DZMB_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
root="$(pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for pair in DropFiles:drop HighScores:hiscore Config:config Ansi:ansi ReadLine:readline Line:line Charset:charset; do
  target="${pair%%:*}" seeds="${pair##*:}"
  mkdir -p "$work/$target"
  echo "fuzz$target: $seconds s"
  (cd "$work" && "$root/build-fuzz/fuzz$target" -max_total_time="$seconds" -print_final_stats=1 \
     -artifact_prefix="$root/build-fuzz/$target-" "$work/$target" "$root/tests/fuzz/corpus/$seeds" 2>&1 |
     grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' || true)
  ls "$root/build-fuzz/$target-"* >/dev/null 2>&1 && { echo "fuzz$target found a crash"; exit 1; }
done
exit 0
