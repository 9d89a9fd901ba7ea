// The bounded lock that nodes take before they rewrite a shared file.
#include "platform/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/FileSupport.h"
#include "platform/Signals.h"

namespace platform {

using files::openRegular;

namespace {

void onLockAlarm(int) {}

}  // namespace

FileLock::FileLock(const std::string& path, int waitSeconds, int line) {
  // A stuck holder must not keep the door for ever: an alarm breaks the wait, as SIGTERM and
  // SIGHUP do (their handlers do not restart it).
  struct sigaction alarm{}, oldAlarm{};
  alarm.sa_handler = onLockAlarm;
  sigemptyset(&alarm.sa_mask);
  sigaction(SIGALRM, &alarm, &oldAlarm);
  itimerval limit{}, oldLimit{};
  limit.it_value.tv_sec = waitSeconds;
  setitimer(ITIMER_REAL, &limit, &oldLimit);
  const auto restore = [&] {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &oldAlarm, nullptr);
  };
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  try {
    // The file may be replaced by a rename while we wait for the lock: then the lock
    // is on the old file, so take it again on the file that now bears the name.
    while (true) {
      // Reading is enough for the lock: a caller who does not enter the table writes nothing.
      fd_ = openRegular(path, O_RDONLY, line);
      while (flock(fd_, LOCK_EX) != 0) {
        const int e = errno;
        if (e != EINTR) {
          ::close(fd_);
          fd_ = -1;
          throwErrno(e, path, line);
        }
        if (hangupSignalled() || terminateSignalled()) {
          ::close(fd_);
          fd_ = -1;
          throw WaitInterrupted{};
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= waitSeconds) {
          ::close(fd_);
          fd_ = -1;
          throw IoError(err::permissionDenied, line,
                        path + ": locked by another node for " + std::to_string(waitSeconds) + " seconds");
        }
      }
      struct stat held{}, named{};
      if (fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
          held.st_dev == named.st_dev)
        break;
      ::close(fd_);
      fd_ = -1;
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
