// The sysop's command interpreter, run on the local terminal while the door waits.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ConsoleModel.h"
#include "platform/Cp437.h"
#include "platform/FileSupport.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "platform/SystemCalls.h"

namespace platform {
namespace {

// A start-up file that makes EXIT (as the banner says, in DOS's words) leave the shell as exit
// does. Bash reads it in place of ~/.bashrc (which it reads first); other POSIX shells through ENV.
std::string writeStartUpFile() {
  // A name that nothing had: made here (O_EXCL), the file is the door's own, for its user alone.
  std::string name;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    name = "/tmp/zmbshell." + files::sixLetters();
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return {};
  }
  if (fd < 0) return {};
  const std::string text =
      "if [ -n \"$BASH_VERSION\" ] && [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n"
      "alias EXIT=exit Exit=exit\n";
  const bool ok = sys::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  sys::close(fd);
  if (!ok) {
    sys::unlinkat(AT_FDCWD, name.c_str(), 0);
    return {};
  }
  return name;
}

// The shell's process group is ended as a hang-up ends a login: SIGHUP (an interactive shell
// ignores SIGTERM), and SIGKILL for whatever is left after a second.
void endShell(pid_t shell) {
  if (shell <= 1) return;
  sys::killpg(shell, SIGHUP);
  sys::killpg(shell, SIGCONT);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, shell, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    while (poll(&p, 1, 1000) < 0 && errno == EINTR) {
    }
    sys::close(pidfd);
  }
  if (sys::waitpid(shell, nullptr, WNOHANG) == 0) sys::killpg(shell, SIGKILL);
  sys::killpg(shell, SIGKILL);  // its jobs too, left in the group
  while (sys::waitpid(shell, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The row the door drew above the shell, in its colours, as ANSI sequences for the terminal.
std::string drawnRow(const ConsoleModel& console, int row) {
  static constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int last = ConsoleModel::kCols;
  while (last > 0 && console.cell(row, last).ch == ' ' && (console.cell(row, last).attr >> 4) == 0) --last;
  std::string out = "\x1b[" + std::to_string(row) + ";1H";
  int shown = -1;
  for (int c = 1; c <= last; ++c) {
    const Cell& cell = console.cell(row, c);
    if (cell.attr != shown) {
      shown = cell.attr;
      const int fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
      out += "\x1b[0;" + std::string(fg & 8 ? "1;" : "") + std::to_string(30 + kPcToAnsi[fg & 7]) + ";" +
             std::to_string(40 + kPcToAnsi[bg]) + "m";
    }
    appendUtf8(out, cell.ch == 0 ? U' ' : cp437ToUnicode(cell.ch));
  }
  return out + "\x1b[0m";
}

}  // namespace

bool runShell(ConsoleModel& console, const std::string& banner) {
  ConsoleView* view = console.view();
  if (!view) return false;
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  view->suspend();
  // The banner stays above the shell where the sysop sees it, on a cleared screen in the door's
  // colours as the door drew it on row 1 (the banner's own text where the door drew none).
  const bool drawn = console.rowText(1).find_first_not_of(' ') != std::string::npos;
  if (tty >= 0) writeText(tty, "\x1b[H\x1b[2J" + (drawn ? drawnRow(console, 1) : banner) + "\r\n\r\n");
  const std::string startUp = writeStartUpFile();
  // As system() does: the door ignores the keyboard's signals while the shell has the terminal.
  struct sigaction ignore{}, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  const pid_t pid = fork();
  if (pid == 0) {
    sys::setpgid(0, 0);  // a group of its own, which the door can end whole
    setDisposition(SIGINT, SIG_DFL);
    setDisposition(SIGQUIT, SIG_DFL);
    setDisposition(SIGPIPE, SIG_DFL);
    setDisposition(SIGTTOU, SIG_DFL);
    setDisposition(SIGTTIN, SIG_DFL);
    // The shell talks to the sysop's terminal, never to a caller on standard input or output.
    if (tty >= 0) {
      sys::dup2(tty, 0);
      sys::dup2(tty, 1);
      sys::dup2(tty, 2);
    }
    const char* shell = std::getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    if (!startUp.empty()) setenv("ENV", startUp.c_str(), 1);
    std::string_view base = shell;
    if (const auto slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
    if (!startUp.empty() && base == "bash")
      execl(shell, shell, "--rcfile", startUp.c_str(), "-i", static_cast<char*>(nullptr));
    execl(shell, shell, "-i", static_cast<char*>(nullptr));
    execl("/bin/sh", "sh", "-i", static_cast<char*>(nullptr));
    sys::_exit(127);
  }
  if (pid > 0) {
    sys::setpgid(pid, pid);
    if (tty >= 0) {
      struct sigaction ignoreTtou{}, oldTtou{};
      ignoreTtou.sa_handler = SIG_IGN;
      sigaction(SIGTTOU, &ignoreTtou, &oldTtou);
      sys::tcsetpgrp(tty, pid);
      sigaction(SIGTTOU, &oldTtou, nullptr);
    }
    // The board's SIGTERM ends the shell and the door at once; a hang-up (SIGHUP) is acted on
    // when the shell ends, since the sysop is at work in it.
    int status = 0;
    while (sys::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      if (terminateSignalled()) {
        endShell(pid);
        break;
      }
    }
  }
  // However the shell ended (killed by a signal, it hands nothing back), the door takes the
  // terminal's foreground again; without that it would be stopped at its next read.
  if (tty >= 0) {
    struct sigaction ignoreTtou{}, oldTtou{};
    ignoreTtou.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &ignoreTtou, &oldTtou);
    sys::tcsetpgrp(tty, sys::getpgrp());
    sigaction(SIGTTOU, &oldTtou, nullptr);
    sys::close(tty);
  }
  if (!startUp.empty()) sys::unlinkat(AT_FDCWD, startUp.c_str(), 0);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  view->resume();
  return true;
}

}  // namespace platform
