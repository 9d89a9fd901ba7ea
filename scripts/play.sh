#!/usr/bin/env bash
# Starts a local game: builds if needed, prepares play/ from dist/, runs "zmbdoor LOCAL" there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
mkdir -p play
for f in HISCORE zmbopen.txt; do [ -f "play/$f" ] || cp "dist/$f" "play/$f"; done
cd play
exec ../build/zmbdoor LOCAL
