// The sysop's command interpreter, run on the local terminal while the door waits.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ConsoleModel.h"
#include "platform/Process.h"

namespace platform {
namespace {

// A start-up file that makes EXIT (as the banner says, in DOS's words) leave the shell as exit
// does. Bash reads it in place of ~/.bashrc (which it reads first); other POSIX shells through ENV.
std::string writeStartUpFile() {
  char name[] = "/tmp/zmbshell.XXXXXX";
  const int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) return {};
  const std::string text =
      "if [ -n \"$BASH_VERSION\" ] && [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n"
      "alias EXIT=exit Exit=exit\n";
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!ok) {
    unlink(name);
    return {};
  }
  return name;
}

void writeAll(int fd, const std::string& text) {
  std::size_t off = 0;
  while (off < text.size()) {
    const ssize_t n = write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool runShell(ConsoleModel& console, const std::string& banner) {
  ConsoleView* view = console.view();
  if (!view) return false;
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  view->suspend();
  // Off the door's screen, the banner stays above the shell where the sysop sees it.
  if (tty >= 0) writeAll(tty, "\r\n" + banner + "\r\n\r\n");
  const std::string startUp = writeStartUpFile();
  // As system() does: the door ignores the keyboard's signals while the shell has the terminal.
  struct sigaction ignore{}, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    // The shell talks to the sysop's terminal, never to a caller on standard input or output.
    if (tty >= 0) {
      dup2(tty, 0);
      dup2(tty, 1);
      dup2(tty, 2);
    }
    const char* shell = std::getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    if (!startUp.empty()) setenv("ENV", startUp.c_str(), 1);
    const char* base = std::strrchr(shell, '/');
    base = base ? base + 1 : shell;
    if (!startUp.empty() && std::strcmp(base, "bash") == 0)
      execl(shell, shell, "--rcfile", startUp.c_str(), "-i", static_cast<char*>(nullptr));
    execl(shell, shell, "-i", static_cast<char*>(nullptr));
    execl("/bin/sh", "sh", "-i", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // However the shell ended (killed by a signal, it hands nothing back), the door takes the
  // terminal's foreground again; without that it would be stopped at its next read.
  if (tty >= 0) {
    struct sigaction ignoreTtou{}, oldTtou{};
    ignoreTtou.sa_handler = SIG_IGN;
    sigemptyset(&ignoreTtou.sa_mask);
    sigaction(SIGTTOU, &ignoreTtou, &oldTtou);
    tcsetpgrp(tty, getpgrp());
    sigaction(SIGTTOU, &oldTtou, nullptr);
    close(tty);
  }
  if (!startUp.empty()) unlink(startUp.c_str());
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  view->resume();
  return true;
}

}  // namespace platform
