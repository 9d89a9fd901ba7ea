// The system calls the door makes, but for those below, made through the C library's one
// syscall() entry rather than through a wrapper function each. Every function the door takes
// from the C library is looked up by name at each start of the door (about half a microsecond
// each, measured: the door's imports put into the bench's floor made its start 21 to 29 us
// longer), and a board starts the door for every call; these thirty-nine take one lookup between
// them. Each behaves as the C library's function of the same name, -1 and errno on
// failure (killpg also refuses group 0).
//
// Left to the C library: read, write and epoll_wait, which a typed key makes: through syscall()
// a key cost about 2 per cent more CPU than through the library's own functions (measured on a
// pseudo-terminal, the programs held on one CPU), far more than their three lookups at start;
// open, openat and fcntl, which the file-server fault tests stand in for; poll, clock_gettime and
// timerfd_settime, whose clock libfaketime moves in the end-to-end tests; and the calls whose
// structures the C library translates (sigaction, the termios calls).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#if defined(__x86_64__) || defined(__aarch64__)

namespace platform::sys {

using ::read;
using ::write;
inline int close(int fd) { return static_cast<int>(::syscall(SYS_close, fd)); }
inline ssize_t pread(int fd, void* buf, std::size_t n, off_t at) { return ::syscall(SYS_pread64, fd, buf, n, at); }
inline ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t at) {
  return ::syscall(SYS_pwrite64, fd, buf, n, at);
}
inline ssize_t recv(int fd, void* buf, std::size_t n, int flags) {
  return ::syscall(SYS_recvfrom, fd, buf, n, flags, nullptr, nullptr);
}
inline ssize_t send(int fd, const void* buf, std::size_t n, int flags) {
  return ::syscall(SYS_sendto, fd, buf, n, flags, nullptr, 0);
}
inline int ioctl(int fd, unsigned long request, void* arg) {
  return static_cast<int>(::syscall(SYS_ioctl, fd, request, arg));
}
inline int setsockopt(int fd, int level, int name, const void* value, socklen_t size) {
  return static_cast<int>(::syscall(SYS_setsockopt, fd, level, name, value, size));
}
inline int getpeername(int fd, sockaddr* address, socklen_t* size) {
  return static_cast<int>(::syscall(SYS_getpeername, fd, address, size));
}

// On this system's 64-bit architectures the kernel's struct stat is the C library's.
inline int fstatat(int dirFd, const char* path, struct stat* st, int flags) {
  return static_cast<int>(::syscall(SYS_newfstatat, dirFd, path, st, flags));
}
inline int fstat(int fd, struct stat* st) { return static_cast<int>(::syscall(SYS_fstat, fd, st)); }
inline int stat(const char* path, struct stat* st) { return platform::sys::fstatat(AT_FDCWD, path, st, 0); }
inline int statx(int dirFd, const char* path, int flags, unsigned int mask, struct statx* st) {
  return static_cast<int>(::syscall(SYS_statx, dirFd, path, flags, mask, st));
}
inline int access(const char* path, int mode) {
  return static_cast<int>(::syscall(SYS_faccessat, AT_FDCWD, path, mode, 0));
}
inline ssize_t readlinkat(int dirFd, const char* path, char* buf, std::size_t size) {
  return ::syscall(SYS_readlinkat, dirFd, path, buf, size);
}
inline int renameat(int fromDir, const char* from, int toDir, const char* to) {
  return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, 0));
}
inline int unlinkat(int dirFd, const char* path, int flags) {
  return static_cast<int>(::syscall(SYS_unlinkat, dirFd, path, flags));
}
inline int fsync(int fd) { return static_cast<int>(::syscall(SYS_fsync, fd)); }
inline int ftruncate(int fd, off_t size) { return static_cast<int>(::syscall(SYS_ftruncate, fd, size)); }
inline int fchmod(int fd, mode_t mode) { return static_cast<int>(::syscall(SYS_fchmod, fd, mode)); }
inline int fchown(int fd, uid_t owner, gid_t group) {
  return static_cast<int>(::syscall(SYS_fchown, fd, owner, group));
}
inline mode_t umask(mode_t mask) { return static_cast<mode_t>(::syscall(SYS_umask, mask)); }
inline int dup2(int from, int to) {
  if (from == to) return ::syscall(SYS_fcntl, from, F_GETFD) < 0 ? -1 : to;  // dup3 refuses the same number
  return static_cast<int>(::syscall(SYS_dup3, from, to, 0));
}
inline ssize_t getrandom(void* buf, std::size_t n, unsigned int flags) {
  return ::syscall(SYS_getrandom, buf, n, flags);
}
inline int timerfd_create(int clock, int flags) {
  return static_cast<int>(::syscall(SYS_timerfd_create, clock, flags));
}
inline ssize_t getdents64(int fd, void* buf, std::size_t n) { return ::syscall(SYS_getdents64, fd, buf, n); }
inline int epoll_create1(int flags) { return static_cast<int>(::syscall(SYS_epoll_create1, flags)); }
inline int epoll_ctl(int epollFd, int op, int fd, epoll_event* event) {
  return static_cast<int>(::syscall(SYS_epoll_ctl, epollFd, op, fd, event));
}
inline int setitimer(int which, const itimerval* value, itimerval* old) {
  return static_cast<int>(::syscall(SYS_setitimer, which, value, old));
}

inline pid_t getpid() { return static_cast<pid_t>(::syscall(SYS_getpid)); }
inline pid_t getppid() { return static_cast<pid_t>(::syscall(SYS_getppid)); }
inline uid_t geteuid() { return static_cast<uid_t>(::syscall(SYS_geteuid)); }
inline pid_t getsid(pid_t pid) { return static_cast<pid_t>(::syscall(SYS_getsid, pid)); }
inline pid_t getpgrp() { return static_cast<pid_t>(::syscall(SYS_getpgid, 0)); }
inline int setpgid(pid_t pid, pid_t group) { return static_cast<int>(::syscall(SYS_setpgid, pid, group)); }
inline pid_t waitpid(pid_t pid, int* status, int options) {
  return static_cast<pid_t>(::syscall(SYS_wait4, pid, status, options, nullptr));
}
inline int kill(pid_t pid, int sig) { return static_cast<int>(::syscall(SYS_kill, pid, sig)); }
// A group of 0 or below is refused: never this process's own group, never a single process.
inline int killpg(pid_t group, int sig) {
  if (group <= 0) {
    errno = EINVAL;
    return -1;
  }
  return platform::sys::kill(-group, sig);
}
inline pid_t tcgetpgrp(int fd) {
  pid_t group = -1;
  return ::syscall(SYS_ioctl, fd, TIOCGPGRP, &group) < 0 ? -1 : group;
}
inline int tcsetpgrp(int fd, pid_t group) { return static_cast<int>(::syscall(SYS_ioctl, fd, TIOCSPGRP, &group)); }
[[noreturn]] inline void _exit(int status) {
  for (;;) ::syscall(SYS_exit_group, status);
}

}  // namespace platform::sys

#else

// Elsewhere the C library's own functions.
namespace platform::sys {
using ::read;
using ::write;
using ::close;
using ::pread;
using ::pwrite;
using ::recv;
using ::send;
using ::ioctl;
using ::setsockopt;
using ::getpeername;
using ::fstatat;
using ::fstat;
using ::stat;
using ::statx;
using ::access;
using ::readlinkat;
using ::renameat;
using ::unlinkat;
using ::fsync;
using ::ftruncate;
using ::fchmod;
using ::fchown;
using ::umask;
using ::dup2;
using ::getrandom;
using ::timerfd_create;
using ::getdents64;
using ::epoll_create1;
using ::epoll_ctl;
using ::setitimer;
using ::getpid;
using ::getppid;
using ::geteuid;
using ::getsid;
using ::getpgrp;
using ::setpgid;
using ::waitpid;
using ::kill;
using ::killpg;
using ::tcgetpgrp;
using ::tcsetpgrp;
using ::_exit;
}  // namespace platform::sys

#endif
