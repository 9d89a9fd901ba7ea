// The direct system calls against the C library's functions of the same names: the same results,
// the same structures filled in, and -1 with the same errno on failure.
#include "platform/SystemCalls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "TempDir.h"

namespace sys = platform::sys;

namespace {

// What a call gave: its result, and errno when it failed.
struct Outcome {
  // Held as long so that int, ssize_t and pid_t results all fit one type and compare directly.
  long result;
  int error;
  bool operator==(const Outcome&) const = default;
};
// Runs the call once and reads errno straight after it, before another call can change it. The
// call comes as a lambda so that its arguments are evaluated inside.
template <typename F>
Outcome outcome(F call) {
  // Cleared first, so a call that fails without setting errno shows 0 and not a value left by an
  // earlier failure.
  errno = 0;
  const long r = static_cast<long>(call());
  // errno means something only after a failure, so a success records 0 and two successes compare
  // by result alone.
  return {r, r < 0 ? errno : 0};
}

// Compared field by field, so a failure names the field that differs and padding bytes play no
// part.
void expectSameStat(const struct stat& a, const struct stat& b) {
  EXPECT_EQ(a.st_dev, b.st_dev);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_mode, b.st_mode);
  EXPECT_EQ(a.st_nlink, b.st_nlink);
  EXPECT_EQ(a.st_uid, b.st_uid);
  EXPECT_EQ(a.st_size, b.st_size);
  EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
  EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
}

}  // namespace

TEST(SystemCalls, FileCalls_MatchTheCLibrary_OnSuccessAndFailure) {
  TempDir dir;
  const std::string file = dir.path() + "/table", link = dir.path() + "/link", gone = dir.path() + "/gone";
  std::ofstream(file) << "0123456789";
  // The target is relative, so it resolves against the link's own directory and reads back as just
  // "table".
  ASSERT_EQ(::symlink("table", link.c_str()), 0);
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  struct stat mine {}, theirs {};
  ASSERT_EQ(sys::fstat(fd, &mine), 0);
  ASSERT_EQ(::fstat(fd, &theirs), 0);
  expectSameStat(mine, theirs);
  ASSERT_EQ(sys::stat(link.c_str(), &mine), 0);  // stat follows the link
  ASSERT_EQ(::stat(link.c_str(), &theirs), 0);
  expectSameStat(mine, theirs);
  ASSERT_EQ(sys::fstatat(AT_FDCWD, link.c_str(), &mine, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_EQ(::fstatat(AT_FDCWD, link.c_str(), &theirs, AT_SYMLINK_NOFOLLOW), 0);
  expectSameStat(mine, theirs);
  EXPECT_TRUE(S_ISLNK(mine.st_mode));
  struct statx x {};
  // The empty path with AT_EMPTY_PATH makes statx describe fd itself.
  ASSERT_EQ(sys::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &x), 0);
  // Filled again because theirs still describes the link after the no-follow call above.
  ASSERT_EQ(::fstat(fd, &theirs), 0);
  EXPECT_EQ(x.stx_ino, theirs.st_ino);
  EXPECT_EQ(static_cast<off_t>(x.stx_size), theirs.st_size);

  char buf[16] = {};
  // Four bytes from offset 3 of "0123456789" are "3456". pread and pwrite leave the file offset at
  // 0, which the plain read below depends on.
  EXPECT_EQ(sys::pread(fd, buf, 4, 3), 4);
  EXPECT_EQ(std::string(buf, 4), "3456");
  // Overwrites "89" in place, so the length stays 10.
  EXPECT_EQ(sys::pwrite(fd, "ab", 2, 8), 2);
  EXPECT_EQ(sys::read(fd, buf, sizeof buf), 10);
  EXPECT_EQ(std::string(buf, 10), "01234567ab");
  // The read left the offset at 10, so this appends and the file is 11 bytes long until ftruncate
  // cuts it to 4.
  EXPECT_EQ(sys::write(fd, "!", 1), 1);
  EXPECT_EQ(sys::ftruncate(fd, 4), 0);
  EXPECT_EQ(sys::fsync(fd), 0);
  EXPECT_EQ(sys::fchmod(fd, 0640), 0);
  ASSERT_EQ(::fstat(fd, &theirs), 0);
  EXPECT_EQ(theirs.st_size, 4);
  EXPECT_EQ(theirs.st_mode & 07777, 0640u);
  // Giving the file the owner and group it already has needs no privilege.
  EXPECT_EQ(sys::fchown(fd, theirs.st_uid, theirs.st_gid), 0);
  char to[16] = {};
  // readlinkat returns the length and adds no terminating null, hence the string built from
  // exactly 5 bytes.
  EXPECT_EQ(sys::readlinkat(AT_FDCWD, link.c_str(), to, sizeof to), 5);
  EXPECT_EQ(std::string(to, 5), "table");
  EXPECT_EQ(sys::access(file.c_str(), R_OK), 0);
  // The file takes the name gone and is then removed under it, so that name is known to be absent
  // for the failure checks. fd stays usable until it is closed.
  EXPECT_EQ(sys::renameat(AT_FDCWD, file.c_str(), AT_FDCWD, gone.c_str()), 0);
  EXPECT_EQ(sys::unlinkat(AT_FDCWD, gone.c_str(), 0), 0);
  EXPECT_EQ(sys::close(fd), 0);

  // The failures, each beside the C library's own.
  const char* missing = gone.c_str();
  EXPECT_EQ(outcome([&] { return sys::stat(missing, &mine); }), outcome([&] { return ::stat(missing, &theirs); }));
  EXPECT_EQ(outcome([&] { return sys::access(missing, F_OK); }), outcome([&] { return ::access(missing, F_OK); }));
  EXPECT_EQ(outcome([&] { return sys::unlinkat(AT_FDCWD, missing, 0); }),
            outcome([&] { return ::unlinkat(AT_FDCWD, missing, 0); }));
  EXPECT_EQ(outcome([&] { return sys::renameat(AT_FDCWD, missing, AT_FDCWD, missing); }),
            outcome([&] { return ::renameat(AT_FDCWD, missing, AT_FDCWD, missing); }));
  // The path exists but is a directory, not a link, so this fails with EINVAL and not ENOENT.
  EXPECT_EQ(outcome([&] { return sys::readlinkat(AT_FDCWD, dir.path().c_str(), to, sizeof to); }),
            outcome([&] { return ::readlinkat(AT_FDCWD, dir.path().c_str(), to, sizeof to); }));
  // fd keeps its old number after the close. The checks from here on need that number to stay
  // unused, so open nothing before them.
  EXPECT_EQ(outcome([&] { return sys::close(fd); }), (Outcome{-1, EBADF}));
  EXPECT_EQ(outcome([&] { return sys::fstat(fd, &mine); }), outcome([&] { return ::fstat(fd, &theirs); }));
  EXPECT_EQ(outcome([&] { return sys::read(fd, buf, 1); }), outcome([&] { return ::read(fd, buf, 1); }));
}

TEST(SystemCalls, DescriptorsSocketsAndTerminals_MatchTheCLibrary) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  char buf[8] = {};
  // Nothing has been sent yet; MSG_DONTWAIT turns what would be an endless wait into EAGAIN.
  EXPECT_EQ(outcome([&] { return sys::recv(pair[0], buf, sizeof buf, MSG_DONTWAIT); }), (Outcome{-1, EAGAIN}));
  EXPECT_EQ(sys::send(pair[1], "key", 3, MSG_NOSIGNAL), 3);
  EXPECT_EQ(sys::recv(pair[0], buf, sizeof buf, MSG_DONTWAIT), 3);
  EXPECT_EQ(std::string(buf, 3), "key");
  const int on = 1;
  EXPECT_EQ(sys::setsockopt(pair[0], SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on), 0);
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  EXPECT_EQ(sys::getpeername(pair[0], reinterpret_cast<sockaddr*>(&peer), &size), 0);
  int waiting = -1;
  EXPECT_EQ(sys::ioctl(pair[0], FIONREAD, &waiting), 0);
  // The three bytes were already taken by recv. Starting from -1 shows that the call really wrote
  // the 0.
  EXPECT_EQ(waiting, 0);
  // A socket is no terminal: the same refusal as the C library's.
  EXPECT_EQ(outcome([&] { return sys::tcgetpgrp(pair[0]); }), outcome([&] { return ::tcgetpgrp(pair[0]); }));
  EXPECT_EQ(outcome([&] { return sys::tcsetpgrp(pair[0], ::getpgrp()); }),
            outcome([&] { return ::tcsetpgrp(pair[0], ::getpgrp()); }));

  // dup2 onto a number, onto itself, and from a closed one.
  const int copy = ::fcntl(pair[0], F_DUPFD_CLOEXEC, 100);
  ASSERT_GE(copy, 0);
  // copy began as a duplicate of pair[0]; dup2 closes that and makes the number refer to pair[1].
  EXPECT_EQ(sys::dup2(pair[1], copy), copy);
  EXPECT_EQ(sys::send(copy, "x", 1, MSG_NOSIGNAL), 1);  // now the other end's copy
  EXPECT_EQ(sys::recv(pair[0], buf, 1, MSG_DONTWAIT), 1);
  EXPECT_EQ(sys::dup2(copy, copy), copy);
  EXPECT_EQ(sys::close(copy), 0);
  // With equal numbers dup2 must still check that the descriptor is open: it returned the number
  // above and gives EBADF here. dup3 differs, refusing equal numbers with EINVAL.
  EXPECT_EQ(outcome([&] { return sys::dup2(copy, copy); }), outcome([&] { return ::dup2(copy, copy); }));
  // A failed dup2 leaves its target open, and the epoll checks below still use pair[0].
  EXPECT_EQ(outcome([&] { return sys::dup2(copy, pair[0]); }), outcome([&] { return ::dup2(copy, pair[0]); }));

  // An epoll set: a socket added reports its byte; one added twice, or a file, is refused alike.
  const int set = sys::epoll_create1(EPOLL_CLOEXEC);
  ASSERT_GE(set, 0);
  epoll_event want{};
  want.events = EPOLLIN;
  want.data.u32 = 7;
  EXPECT_EQ(sys::epoll_ctl(set, EPOLL_CTL_ADD, pair[0], &want), 0);
  EXPECT_EQ(outcome([&] { return sys::epoll_ctl(set, EPOLL_CTL_ADD, pair[0], &want); }),
            outcome([&] { return ::epoll_ctl(set, EPOLL_CTL_ADD, pair[0], &want); }));
  const int file = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  // Both calls use the same set, so if the first were accepted the second would fail with EEXIST
  // and the outcomes would differ.
  EXPECT_EQ(outcome([&] { return sys::epoll_ctl(set, EPOLL_CTL_ADD, file, &want); }),
            outcome([&] { return ::epoll_ctl(set, EPOLL_CTL_ADD, file, &want); }));
  ::close(file);
  EXPECT_EQ(sys::send(pair[1], "k", 1, MSG_NOSIGNAL), 1);
  epoll_event got{};
  // The byte is already queued, so this returns at once; the timeout of 1000 ms only keeps a
  // broken registration from hanging the test.
  EXPECT_EQ(::epoll_wait(set, &got, 1, 1000), 1);
  EXPECT_EQ(got.data.u32, 7u);
  EXPECT_EQ(outcome([&] { return sys::epoll_create1(-1); }), outcome([&] { return ::epoll_create1(-1); }));
  sys::close(set);
  sys::close(pair[0]);
  sys::close(pair[1]);

  // The timer is created but not armed, so without TFD_NONBLOCK the read below would block for
  // good. That read asks for 8 bytes because a timerfd delivers a 64-bit count.
  const int timer = sys::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  EXPECT_GE(timer, 0);
  EXPECT_EQ(outcome([&] { return sys::read(timer, buf, 8); }), (Outcome{-1, EAGAIN}));  // not yet expired
  sys::close(timer);
  unsigned char random[8];
  EXPECT_EQ(sys::getrandom(random, sizeof random, GRND_NONBLOCK), 8);
}

TEST(SystemCalls, ProcessCalls_MatchTheCLibrary) {
  EXPECT_EQ(sys::getpid(), ::getpid());
  EXPECT_EQ(sys::getppid(), ::getppid());
  EXPECT_EQ(sys::geteuid(), ::geteuid());
  EXPECT_EQ(sys::getsid(0), ::getsid(0));
  EXPECT_EQ(sys::getpgrp(), ::getpgrp());
  // umask returns the previous mask, so the C library's call below both restores it and reveals
  // that 027 was in force.
  const mode_t was = sys::umask(027);
  EXPECT_EQ(::umask(was), 027u);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports only through its exit status and leaves by _exit, so it runs neither the
  // remaining tests nor the parent's exit handlers.
  if (child == 0) {
    sys::setpgid(0, 0);
    sys::_exit(sys::getpgrp() == sys::getpid() ? 7 : 1);
  }
  int status = 0;
  EXPECT_EQ(sys::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);  // a group of its own, and the status it ended with
  // The wait above already reaped the child, so there is none left to wait for.
  EXPECT_EQ(outcome([&] { return sys::waitpid(child, &status, WNOHANG); }), (Outcome{-1, ECHILD}));
  // Signal 0 delivers nothing and only checks that the process exists.
  EXPECT_EQ(outcome([&] { return sys::kill(child, 0); }), outcome([&] { return ::kill(child, 0); }));

  // A zeroed itimerval disarms the timer, so no SIGALRM can come from this call.
  itimerval off{}, old{};
  EXPECT_EQ(sys::setitimer(ITIMER_REAL, &off, &old), 0);
}
