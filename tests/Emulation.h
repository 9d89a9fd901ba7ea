// Whether the suite runs under qemu-user (a cross-built suite: scripts/test.sh with ZMB_ARCH sets
// ZMB_QEMU), for the few tests that measure the emulator rather than the door there.
#pragma once

#include <cstdlib>
#include <string>

/// The emulator the suite runs under ("" on this machine's own architecture).
inline std::string emulator() {
  const char* q = std::getenv("ZMB_QEMU");
  return q ? q : "";
}
