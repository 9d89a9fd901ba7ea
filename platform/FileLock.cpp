// The bounded lock that nodes take before they rewrite a shared table. It is a record lock
// (which NFS carries to its server, unlike a local flock) on a lock file of the door's own beside
// the table, opened for writing; that file is never replaced, so every node that waits on it
// waits on the same file, on whichever machine it runs.
#include "platform/Files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"
#include "platform/FileSupport.h"
#include "platform/HeldFolder.h"
#include "platform/Signals.h"
#include "platform/SystemCalls.h"

namespace platform {

namespace {

void onLockAlarm(int) {}

// Opens the lock file for writing in the table's held folder, never through a link, made with the
// table's mode (and owner, where the door may give it) so that every node's user can open it too;
// where no file can be made beside the table (a folder the door may not write, where the table is
// rewritten in place and never replaced), the table itself is locked.
int openLockFile(const files::FilePlace& table, int line) {
  struct stat tableStat{};
  sys::close(files::openPlaced(table, O_RDONLY, tableStat, line));
  const std::string name = table.name + std::string(files::kLockFileMark);
  using files::openIn;
  int fd = openIn(table, name, O_RDWR | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) {
    fd = openIn(table, name, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK, tableStat.st_mode & 0666);
    if (fd >= 0) {
      if (sys::fchown(fd, tableStat.st_uid, tableStat.st_gid) != 0) {
        // Not ours to give: the mode alone lets the table's group in.
      }
      sys::fchmod(fd, tableStat.st_mode & 0666);
    } else if (errno == EEXIST) {
      fd = openIn(table, name, O_RDWR | O_NONBLOCK);
    } else if (errno == EACCES || errno == EPERM || errno == EROFS) {
      struct stat again{};
      return files::openPlaced(table, O_RDWR, again, line);
    }
  }
  if (fd < 0) files::throwOpenFailure(errno, table.path + std::string(files::kLockFileMark), line);
  struct stat st{};
  if (sys::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !files::ownHardLinks(table.folder, st)) {
    sys::close(fd);
    throw IoError(err::pathFileAccess, line, table.path + std::string(files::kLockFileMark) + ": not a lock file of the door's own");
  }
  return fd;
}

// One attempt to take the lock, waiting: an open-file-description lock where the kernel has
// them, else a process's record lock (both are record locks over NFS).
int lockWait(int fd) {
  struct flock whole{};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLKW, &whole) == 0) return 0;
  if (errno != EINVAL) return errno;
  whole.l_pid = 0;
  return fcntl(fd, F_SETLKW, &whole) == 0 ? 0 : errno;
}

// Waits for the lock in a child that shares the lock file's open description: the lock an
// open-file-description lock gives belongs to that description, so the child's lock is the
// door's. A file server that stops answering then holds the child in the kernel, and the door
// leaves it at its bound. The errno of the attempt, ETIMEDOUT at the bound, EINTR when SIGTERM or
// SIGHUP came; -1 when no child can wait (the caller then waits itself).
int lockWaitInChild(int fd, std::int64_t untilMs) {
  struct flock probe{};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return -1;  // no open-file-description locks here
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    sys::_exit(fcntl(fd, F_OFD_SETLKW, &whole) == 0 ? 0 : (errno > 0 && errno < 256 ? errno : EIO));
  }
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  int result = ETIMEDOUT;
  while (pidfd >= 0) {
    const std::int64_t left = untilMs - steadyMillis();
    if (left <= 0) break;
    pollfd p[2] = {{pidfd, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
    poll(p, signalWakeFd() >= 0 ? 2 : 1, static_cast<int>(left));
    wakeUpSeen(p[1].revents);
    if (hangupSignalled() || terminateSignalled()) {
      result = EINTR;
      break;
    }
    if (p[0].revents & POLLIN) {
      int status = 0;
      sys::waitpid(child, &status, 0);
      sys::close(pidfd);
      return WIFEXITED(status) ? WEXITSTATUS(status) : EIO;
    }
  }
  if (pidfd >= 0) sys::close(pidfd);
  if (child > 1) sys::kill(child, SIGKILL);  // the wait given up: the child and its request go
  sys::waitpid(child, nullptr, 0);
  return pidfd >= 0 ? result : -1;
}

}  // namespace

FileLock::FileLock(const std::string& path, int waitSeconds, int line) : FileLock(TableFile(path, line), waitSeconds, line) {}

FileLock::FileLock(const TableFile& table, int waitSeconds, int line) {
  const files::FilePlace& place = *table.place_;
  const std::string& path = place.path;
  const std::int64_t untilMs = steadyMillis() + static_cast<std::int64_t>(waitSeconds) * 1000;
  // A stuck holder must not keep the door for ever. Where a child cannot wait for the lock, an
  // alarm breaks the door's own wait, as SIGTERM and SIGHUP do (their handlers do not restart it).
  struct sigaction alarm{}, oldAlarm{};
  alarm.sa_handler = onLockAlarm;
  sigaction(SIGALRM, &alarm, &oldAlarm);
  itimerval limit{}, oldLimit{};
  limit.it_value.tv_sec = waitSeconds;
  sys::setitimer(ITIMER_REAL, &limit, &oldLimit);
  const auto restore = [&] {
    itimerval off{};
    sys::setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &oldAlarm, nullptr);
  };
  try {
    fd_ = openLockFile(place, line);
    int staleTries = 0;
    while (true) {
      int e = lockWaitInChild(fd_, untilMs);
      if (e < 0) e = lockWait(fd_);
      if (e == 0) break;
      sys::close(fd_);
      fd_ = -1;
      // A lock file that stays stale after the folder was asked afresh five times is the file
      // server's trouble, said at once rather than tried again until the bound.
      if (e != EINTR && e != ETIMEDOUT && (e != ESTALE || ++staleTries > 5)) {
        // ENOLCK: the file server keeps no locks (NFSv3 without its lock manager).
        throw IoError(e == ENOLCK ? err::permissionDenied : errorCodeFor(e), line,
                      path + ": the table's lock cannot be taken: " + std::strerror(e));
      }
      if (hangupSignalled() || terminateSignalled()) throw WaitInterrupted{};
      if (e == ETIMEDOUT || steadyMillis() >= untilMs)
        throw IoError(err::permissionDenied, line,
                      path + ": locked by another node, or its file server does not answer, for " +
                          std::to_string(waitSeconds) + " seconds");
      if (e == ESTALE) place.folder.refresh();  // a stale handle: looked up and opened afresh
      fd_ = openLockFile(place, line);
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

FileLock::~FileLock() {
  if (fd_ >= 0) sys::close(fd_);
}

}  // namespace platform
