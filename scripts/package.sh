#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, unpacks it into a scratch root and runs the
# unpacked programs there: their version and a short local game under a pseudo-terminal. With
# ZMB_ARCH=arm64 or armhf, the package of that architecture, in build-<arch>/, run under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
for p in lintian dpkg-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$p" >/dev/null; }
done
bash scripts/build.sh
source scripts/arch.sh
zmb_enable_qemu
(cd "$zmb_build" && rm -f zambrel_*.deb && cpack -G DEB >/dev/null)
deb="$(ls "$zmb_build"/zambrel_*.deb)"
echo "package: $deb"
lintian --fail-on error "$deb"
# The manual pages as groff reads them, every warning on: none may show.
if command -v groff >/dev/null; then
  for page in "$zmb_build"/man/*.6; do
    warnings="$(groff -man -ww -z "$page" 2>&1)"
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
  done
fi
# With ZMB_INSTALL_PACKAGE=1 (CI, as root) the package is installed for real and a board user
# "bbs" made; otherwise it is unpacked into a scratch root, and the board user is nobody.
board_user=""
# Another architecture's package is always unpacked: this machine's own may be installed already.
if [ "${ZMB_INSTALL_PACKAGE:-0}" = 1 ] && [ "$(id -u)" -eq 0 ] && [ -z "$zmb_arch" ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$PWD/$deb" >/dev/null
  id -u bbs >/dev/null 2>&1 || useradd --system --user-group --no-create-home --shell /usr/sbin/nologin bbs
  root=/
  board_user=bbs
else
  root="$(mktemp -d)"
  chmod 755 "$root"
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  [ "$(id -u)" -eq 0 ] && board_user=nobody
fi
"$root/usr/games/zmbdoor" --version
ZMB_PACKAGE_ROOT="$root" ZMB_BOARD_USER="$board_user" "$zmb_build/zmbtests" --gtest_filter='Package.*' --gtest_brief=1
