// zmbfsfaults.so: preloaded into the built door, it answers some of its calls as a file server in
// trouble would, so that the tests can meet what NFS hands a client without an NFS server.
//   ZMB_FS_FAULT=lock:ENOLCK   taking a record lock fails with ENOLCK (a server with no locks)
//   ZMB_FS_FAULT=lock:ESTALE   taking a record lock fails with ESTALE (the file was replaced)
//   ZMB_FS_FAULT=open:ESTALE   opening a file named HISCORE fails with ESTALE
//   ZMB_FS_FAULT=write-open:ESTALE   the same, only when it is opened for writing
//   ZMB_FS_FAULT_TOKENS=FILE   a fault is given once for each byte FILE holds (then the calls
//                              go through); without it, every time. The file is shared by the
//                              door and the processes it forks.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int faultIs(const char* kind) {
  const char* f = getenv("ZMB_FS_FAULT");
  return f && strcmp(f, kind) == 0;
}

// Takes one token from the tokens file, through system calls of its own so as not to meet the
// calls this file stands in for; true when the fault is to be given.
static int takeToken(void) {
  const char* path = getenv("ZMB_FS_FAULT_TOKENS");
  if (!path) return 1;
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  int give = 0;
  if (fstat(fd, &st) == 0 && st.st_size > 0) give = ftruncate(fd, st.st_size - 1) == 0;
  close(fd);
  return give;
}

static int isLockRequest(int cmd, void* arg) {
  if (cmd != F_SETLK && cmd != F_SETLKW && cmd != F_OFD_SETLK && cmd != F_OFD_SETLKW) return 0;
  return arg && ((const struct flock*)arg)->l_type != F_UNLCK;
}

static int lockFault(int cmd, void* arg) {
  if (!isLockRequest(cmd, arg)) return 0;
  if (faultIs("lock:ENOLCK") && takeToken()) return ENOLCK;
  if (faultIs("lock:ESTALE") && takeToken()) return ESTALE;
  return 0;
}

static int openFault(const char* path, int flags) {
  const int writing = (flags & O_ACCMODE) != O_RDONLY;
  if (!path || !(faultIs("open:ESTALE") || (writing && faultIs("write-open:ESTALE")))) return 0;
  const char* slash = strrchr(path, '/');
  return strcmp(slash ? slash + 1 : path, "HISCORE") == 0 && takeToken();
}

typedef int (*FcntlCall)(int, int, ...);
typedef int (*OpenCall)(const char*, int, ...);
typedef int (*OpenatCall)(int, const char*, int, ...);
typedef int (*Open2Call)(const char*, int);
typedef int (*Openat2Call)(int, const char*, int);

// One stand-in: what comes before (the fault, if it is to be given), then the call handed on to
// the next library that has it.
#define STAND_IN(name, Type, params, before, args)   \
  int name params {                                  \
    before                                           \
    static Type real;                                \
    if (!real) real = (Type)dlsym(RTLD_NEXT, #name); \
    return real args;                                \
  }
#define LOCK_FAULT                    \
  va_list ap;                         \
  va_start(ap, cmd);                  \
  void* arg = va_arg(ap, void*);      \
  va_end(ap);                         \
  const int e = lockFault(cmd, arg);  \
  if (e) {                            \
    errno = e;                        \
    return -1;                        \
  }
#define MODE_ARG                                  \
  va_list ap;                                     \
  va_start(ap, flags);                            \
  const mode_t mode = (mode_t)va_arg(ap, int);    \
  va_end(ap);
#define STALE_FAULT       \
  if (openFault(path, flags)) {  \
    errno = ESTALE;       \
    return -1;            \
  }

STAND_IN(fcntl, FcntlCall, (int fd, int cmd, ...), LOCK_FAULT, (fd, cmd, arg))
STAND_IN(fcntl64, FcntlCall, (int fd, int cmd, ...), LOCK_FAULT, (fd, cmd, arg))
STAND_IN(open, OpenCall, (const char* path, int flags, ...), MODE_ARG STALE_FAULT, (path, flags, mode))
STAND_IN(open64, OpenCall, (const char* path, int flags, ...), MODE_ARG STALE_FAULT, (path, flags, mode))
STAND_IN(openat, OpenatCall, (int dir, const char* path, int flags, ...), MODE_ARG STALE_FAULT, (dir, path, flags, mode))
STAND_IN(openat64, OpenatCall, (int dir, const char* path, int flags, ...), MODE_ARG STALE_FAULT,
         (dir, path, flags, mode))
// The fortified forms, which a program built with _FORTIFY_SOURCE calls when its flags are not
// known when it is compiled.
STAND_IN(__open_2, Open2Call, (const char* path, int flags), STALE_FAULT, (path, flags))
STAND_IN(__open64_2, Open2Call, (const char* path, int flags), STALE_FAULT, (path, flags))
STAND_IN(__openat_2, Openat2Call, (int dir, const char* path, int flags), STALE_FAULT, (dir, path, flags))
STAND_IN(__openat64_2, Openat2Call, (int dir, const char* path, int flags), STALE_FAULT, (dir, path, flags))
