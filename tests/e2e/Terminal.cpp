// Pseudo-terminal harness for the end-to-end tests.
#include "e2e/Terminal.h"

#include "FakeTime.h"
#include "platform/Cp437.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// One row (1 to 25) of a libvterm screen as shown, UTF-8, trailing blanks removed.
std::string rowOf(VTermScreen* vs, int r) {
  std::string s;
  for (int c = 0; c < 80; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(vs, VTermPos{r - 1, c}, &cell);
    if (cell.chars[0]) platform::appendUtf8(s, cell.chars[0]);
    else s += ' ';
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// curses colour numbers (ANSI order) back to the PC palette.
int pcColour(const VTermColor& c, bool bold) {
  static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
  const int idx = c.indexed.idx;
  if (idx >= 16) return -1;
  return kAnsiToPc[idx & 7] + ((idx & 8) || bold ? 8 : 0);
}

void replyToTerminal(const char* s, size_t len, void* user) {
  const int fd = *static_cast<int*>(user);
  [[maybe_unused]] auto r = write(fd, s, len);
}

pid_t gJob = -1;

void passOn(int sig) {
  if (gJob > 0) kill(gJob, sig);
}

// What an interactive shell does with a command typed at the sysop's terminal: the program gets
// a process group of its own and the terminal's foreground; the shell waits and ends with its status.
// A background job (command &) gets its own process group and leaves the foreground to the shell.
[[noreturn]] void runAsJob(std::vector<char*>& args, bool foreground) {
  signal(SIGTTOU, SIG_IGN);
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);  // standard input may be the caller's socket
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    if (foreground) tcsetpgrp(tty, getpgrp());
    signal(SIGTTOU, SIG_DFL);
    signal(SIGTTIN, SIG_DFL);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (job < 0) _exit(126);
  // The shell keeps nothing of the program's: a caller's line it held open would never hang up.
  dup2(tty, 0);
  close_range(1, ~0U, 0);
  setpgid(job, job);
  if (foreground) tcsetpgrp(0, job);
  gJob = job;
  struct sigaction sa{};
  sa.sa_handler = passOn;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
  int st = 0;
  // A job the kernel stops (a background job that writes to the terminal's settings) is reported
  // as status 200, and ended, so that a test sees it.
  while (true) {
    const pid_t got = waitpid(job, &st, WUNTRACED);
    if (got < 0 && errno == EINTR) continue;
    if (got == job && WIFSTOPPED(st)) {
      kill(job, SIGKILL);
      waitpid(job, nullptr, 0);
      forgetFakeTime(job);
      _exit(200);
    }
    break;
  }
  forgetFakeTime(job);
  _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
}

}  // namespace

Terminal::Terminal(const Options& o) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    for (const auto& e : o.env) putenv(strdup(e.c_str()));
    if (o.inheritFd == 5) fcntl(5, F_SETFD, 0);  // dup2 onto itself would leave close-on-exec set
    else if (o.inheritFd >= 0) dup2(o.inheritFd, 5);  // the copy does not inherit close-on-exec
    if (o.noControllingTerminal) {
      signal(SIGHUP, SIG_IGN);  // a session leader that gives up its terminal is sent SIGHUP
      ioctl(0, TIOCNOTTY);      // on the terminal, before standard input may become something else
      signal(SIGHUP, SIG_DFL);
    }
    if (o.stdioFd >= 0) {
      dup2(o.stdioFd, 0);
      dup2(o.stdioFd, 1);
    }
    if (o.gid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(o.gid)) != 0)) _exit(125);
    if (o.uid >= 0 && setuid(static_cast<uid_t>(o.uid)) != 0) _exit(125);
    std::vector<char*> args;
    for (const auto& a : o.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (o.sessionLeader || o.noControllingTerminal) {
      execvp(args[0], args.data());
      _exit(127);
    }
    runAsJob(args, !o.backgroundJob);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  vt_ = vterm_new(25, 80);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, replyToTerminal, &master_);
  vs_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(vs_, 1);
}

Terminal::~Terminal() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGTERM);  // passed on to a foreground job, which then ends
    if (waitExit(2000) < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    forgetFakeTime(pid_);
  }
  close();
  if (vt_) vterm_free(vt_);
}

void Terminal::send(const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + off, bytes.size() - off);
    if (n > 0) off += static_cast<size_t>(n);
    else pump(10);
  }
}

void Terminal::close() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void Terminal::pump(int timeoutMs) {
  if (master_ < 0) {
    poll(nullptr, 0, timeoutMs);
    return;
  }
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buf[8192];
  while (true) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    bytes_.append(buf, static_cast<size_t>(n));
    vterm_input_write(vt_, buf, static_cast<size_t>(n));
  }
}

void Terminal::settle() {
  // A screen update can arrive in several reads: take output until the program goes quiet.
  for (int i = 0; i < 50; ++i) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 60) <= 0) return;
    pump(0);
  }
}

std::string Terminal::row(int r) { return rowOf(vs_, r); }

std::string Terminal::screen() {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += row(r) + "\n";
  return s;
}

int Terminal::foregroundAt(int r, int c) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(vs_, VTermPos{r - 1, c - 1}, &cell);
  return pcColour(cell.fg, cell.attrs.bold);
}

int Terminal::backgroundAt(int r, int c) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(vs_, VTermPos{r - 1, c - 1}, &cell);
  return pcColour(cell.bg, false);
}

bool Terminal::waitFor(const std::string& text, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if (screen().find(text) != std::string::npos) {
      settle();
      return true;
    }
    if (Clock::now() >= end) return false;
    pump(20);
  }
}

bool Terminal::waitForBytes(const std::string& text, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (bytes_.find(text) == std::string::npos) {
    if (Clock::now() >= end) return false;
    pump(20);
  }
  return true;
}

int Terminal::waitExit(int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    pump(20);
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      pump(50);
      return status_;
    }
  }
  return -1;
}

CallerPty::CallerPty() {
  char name[256];
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  device_ = name;
  // The door under test must not inherit the caller's end, or a hang-up would never reach it.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  termios t{};
  tcgetattr(slave_, &t);
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

CallerPty::~CallerPty() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

bool CallerPty::readWhile(const std::function<bool()>& more, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (more()) {
    if (Clock::now() >= end || master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) received_.append(buf, static_cast<size_t>(n));
      else if (n < 0 && errno != EAGAIN) return false;
    }
  }
  return true;
}

bool CallerPty::waitFor(const std::string& text, int timeoutMs) {
  return readWhile([&] { return received_.find(text) == std::string::npos; }, timeoutMs);
}

bool CallerPty::waitForLineEnds(std::size_t count, int timeoutMs) {
  return readWhile(
      [&] {
        std::size_t n = 0;
        for (auto at = received_.find("\r\n"); at != std::string::npos; at = received_.find("\r\n", at + 2)) ++n;
        return n < count;
      },
      timeoutMs);
}

void CallerPty::send(const std::string& bytes) {
  [[maybe_unused]] auto r = write(master_, bytes.data(), bytes.size());
}

void CallerPty::hangUp() {
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
  if (master_ >= 0) close(master_);
  master_ = -1;
}

CallerTerminal::CallerTerminal(int fd, bool utf8, bool answers) : fd_(fd), answers_(answers) {
  vt_ = vterm_new(25, 80);
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  vterm_output_set_callback(vt_, &CallerTerminal::reply, this);
  vs_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(vs_, 1);
}

CallerTerminal::~CallerTerminal() {
  if (vt_) vterm_free(vt_);
}

void CallerTerminal::reply(const char* s, size_t len, void* user) {
  auto* self = static_cast<CallerTerminal*>(user);
  if (self->answers_) [[maybe_unused]] auto r = write(self->fd_, s, len);
}

bool CallerTerminal::waitFor(const std::string& text, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    std::string shown;
    for (int r = 1; r <= 25; ++r) shown += row(r) + "\n";
    if (shown.find(text) != std::string::npos) return true;
    if (Clock::now() >= end) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[8192];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      bytes_.append(buf, static_cast<size_t>(n));
      vterm_input_write(vt_, buf, static_cast<size_t>(n));
    }
  }
}

std::string CallerTerminal::row(int r) { return rowOf(vs_, r); }

void CallerTerminal::send(const std::string& bytes) { [[maybe_unused]] auto r = write(fd_, bytes.data(), bytes.size()); }

bool readSocketUntil(int fd, std::string& got, const std::string& text, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[8192];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  return true;
}
