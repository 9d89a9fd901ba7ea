#!/usr/bin/env bash
# Starts a local game: builds if needed, prepares play/ from dist/, runs "zmbdoor LOCAL" there.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/zmbdoor ]; then
  echo "Building Zambrel first (a minute or two). Packages it needs and lacks are installed with"
  echo "apt-get, through sudo when you are not root: a compiler, CMake, Ninja, ncurses, libvterm,"
  echo "GoogleTest and libfaketime, for the door and its tests."
fi
# ninja's progress on one line; anything else (what is installed, an error) as it comes.
progress() {
  while IFS= read -r line; do
    case "$line" in
      "["*"/"*"] "*) printf '\r%-78.78s' "$line" ;;
      *) printf '\r%s\n' "$line" ;;
    esac
  done
  printf '\r%-78s\r' ""
}
if ! bash scripts/build.sh 2>&1 | progress; then
  echo "The build failed (see above)."
  exit 1
fi
mkdir -p play
for f in HISCORE zmbopen.txt; do [ -f "play/$f" ] || cp "dist/$f" "play/$f"; done
cd play
exec ../build/zmbdoor LOCAL
