# Sourced by the other scripts: what ZMB_ARCH (arm64 or armhf; unset for this machine's own) means
# for a build. Sets zmb_build (the build folder), zmb_cmake_arch (cmake's arguments for it),
# zmb_triplet, zmb_qemu and zmb_packages (what the cross build installs).
zmb_arch="${ZMB_ARCH:-}"
zmb_build=build
zmb_cmake_arch=()
zmb_triplet=""
zmb_qemu=""
zmb_packages=()
case "$zmb_arch" in
  "") ;;
  arm64) zmb_triplet=aarch64-linux-gnu zmb_qemu=qemu-aarch64 ;;
  armhf) zmb_triplet=arm-linux-gnueabihf zmb_qemu=qemu-arm ;;
  *) echo "ZMB_ARCH must be arm64 or armhf, not $zmb_arch" >&2; exit 2 ;;
esac
if [ -n "$zmb_arch" ]; then
  zmb_build="build-$zmb_arch"
  zmb_cmake_arch=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/cross-$zmb_arch.cmake")
  zmb_packages=("g++-$zmb_triplet" qemu-user-static binfmt-support
                "libncurses-dev:$zmb_arch" "libvterm-dev:$zmb_arch" "libgtest-dev:$zmb_arch"
                "libgmock-dev:$zmb_arch" "faketime:$zmb_arch" "libstdc++6:$zmb_arch")
fi

# Lets this machine run the other architecture's programs as its own (qemu-user through the
# kernel's binfmt_misc), so that the tests can start the built door as a board does.
zmb_enable_qemu() {
  [ -n "$zmb_arch" ] || return 0
  export ZMB_QEMU="$zmb_qemu"  # the few tests that would measure the emulator say so and skip
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  [ -e /proc/sys/fs/binfmt_misc/status ] || $sudo mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || true
  $sudo update-binfmts --enable "$zmb_qemu" >/dev/null 2>&1 || true
  if ! "$zmb_build/zmbdoor" --version >/dev/null 2>&1; then
    echo "This machine cannot run $zmb_arch programs through qemu-user (binfmt_misc)." >&2
    return 3
  fi
}
