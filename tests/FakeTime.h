// libfaketime for the tests that run the built door on a clock of their own.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

/// libfaketime itself, preloaded so that the process under test is the door and not a wrapper.
inline std::string libfaketime() {
  std::error_code ec;
  // The one built for the tests' own architecture (a cross-built suite runs beside this machine's).
#ifdef ZMB_LIB_ARCH
  const std::filesystem::path own = std::filesystem::path("/usr/lib") / ZMB_LIB_ARCH / "faketime" / "libfaketime.so.1";
  if (std::filesystem::exists(own, ec)) return own.string();
  if (*ZMB_LIB_ARCH) return {};
#endif
  for (const auto& arch : std::filesystem::directory_iterator("/usr/lib", ec)) {
    const auto lib = arch.path() / "faketime" / "libfaketime.so.1";
    if (std::filesystem::exists(lib, ec)) return lib.string();
  }
  return {};
}

/// The environment entries that start a program on a fake clock ("@2026-12-23 12:00:00 x60").
/// libfaketime is preloaded ahead of the sanitizer runtime in a sanitizer build.
inline std::vector<std::string> fakeTimeEnv(const std::string& clock) {
  return {"LD_PRELOAD=" + libfaketime(), "FAKETIME=" + clock, "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

/// Removes the shared-memory files libfaketime keeps for a process, which a process ended by
/// SIGKILL leaves behind: a later process given the same id could not start its fake clock.
inline void forgetFakeTime(pid_t pid) {
  const std::string id = std::to_string(pid);
  unlink(("/dev/shm/faketime_shm_" + id).c_str());
  unlink(("/dev/shm/sem.faketime_sem_" + id).c_str());
}
