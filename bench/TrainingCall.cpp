// The calls the door's profile is taken from: zmbtrain DOOR SCRATCH starts the door built to count
// where its time goes, as a board starts it, in a scratch folder of its own, and plays to it: calls
// on a socket and on a pseudo-terminal, a caller who types and rubs out, whole games, a caller who
// answers in UTF-8. Each call ends with the caller hanging up, so the door leaves by its usual way
// out and writes its counts. The build then optimises the door for the paths these calls ran.
//
// It links nothing of the door's own: the door's code is built after it has run.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPrompt = "to continue...";

void put(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A folder as a board leaves it for one call under DOOR.SYS; PORTS.DEF's charset as given.
void writeFolder(const fs::path& folder, bool ansi, const std::string& charset) {
  std::string table;
  for (int k = 0; k < 10; ++k) table += "\"\"\r\n\" 0\"\r\n";
  put(folder / "HISCORE", table);
  put(folder / "zmbopen.txt", "\x1b[1;31mWelcome to the game\x1b[0m\r\nPlay well.\r\n");
  put(folder / "ZMB.CFG", "The BBS\r\nSys\r\nOp\r\nDOOR.SYS\r\nNO\r\n");
  put(folder / "PORTS.DEF", "COM1=stdio\n" + (charset.empty() ? "" : "CHARSET=" + charset + "\n"));
  std::string drop = "COM1:\r\n2400\r\n";
  for (int n = 3; n <= 20; ++n)
    drop += (n == 10 ? "Huge Harry" : n == 19 ? "60" : n == 20 ? (ansi ? "GR" : "NG") : "") + std::string("\r\n");
  put(folder / "DOOR.SYS", drop);
}

// One call: the door on a socket pair or on a pseudo-terminal that is its controlling terminal.
struct Call {
  pid_t pid = -1;
  int fd = -1;
  std::string received;

  Call(const std::string& door, const fs::path& folder, bool onPty) {
    if (onPty) {
      pid = forkpty(&fd, nullptr, nullptr, nullptr);
      if (pid == 0) start(door, folder);
    } else {
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
      pid = fork();
      if (pid == 0) {
        dup2(pair[1], 0);
        dup2(pair[1], 1);
        start(door, folder);
      }
      close(pair[1]);
      fd = pair[0];
    }
  }

  [[noreturn]] static void start(const std::string& door, const fs::path& folder) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execl(door.c_str(), door.c_str(), "ZMB.CFG", "/GP", static_cast<char*>(nullptr));
    _exit(127);
  }

  // Reads what the door sends until `want` has come after `from`, or the wait runs out.
  bool readUntil(const std::string& want, std::size_t from, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (received.find(want, from) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      received.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads whatever comes within `ms`.
  void drain(int ms) { readUntil(std::string(1, '\x01'), received.size(), ms); }

  void send(const std::string& bytes) {
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
  }

  // The caller hangs up; the door is waited for, and ended only if it does not leave by itself.
  void hangUp() {
    if (fd >= 0) close(fd);
    fd = -1;
    if (pid <= 0) return;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// A caller who types a line key by key, each echoed before the next, rubbing some out.
void typeKeys(Call& call, int keys) {
  for (int i = 0; i < keys; ++i) {
    const std::string key = i % 9 == 8 ? "\x7f" : std::string(1, static_cast<char>('a' + i % 26));
    const std::size_t from = call.received.size();
    call.send(key);
    if (key != "\x7f" && !call.readUntil(key, from, 2000)) return;
  }
}

// A whole game: every throw and prompt answered to the end, the table shown.
void playGame(Call& call) {
  std::string keys = "\r";
  const char* throws = "rpsRPS";
  for (int i = 0; i < 20; ++i) keys += std::string(1, throws[i % 6]) + "\r\r";
  keys += "\r\ry\r\r\r";
  for (const char key : keys) {
    call.send(std::string(1, key));
    call.drain(4);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: zmbtrain DOOR SCRATCH\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string door = fs::absolute(argv[1]).string();
  const fs::path scratch = argv[2];
  int played = 0;
  for (int i = 0; i < 24; ++i) {
    const fs::path folder = scratch / ("call" + std::to_string(i));
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    // Most calls as a sysop leaves PORTS.DEF; some ask the caller's terminal for its charset.
    const bool ansi = i % 3 != 2, probed = ansi && i % 6 >= 4, utf8 = probed && i % 12 < 6;
    writeFolder(folder, ansi, probed ? "auto" : i % 12 == 7 ? "utf-8" : "");
    Call call(door, folder, i % 2 == 0);
    if (call.pid < 0 || call.fd < 0) continue;
    // The terminal answers the probe's two cursor reports: the character between them took one
    // column on a UTF-8 terminal, two on a CP437 one.
    if (probed && call.readUntil("\x1b[6n", 0, 3000)) call.send(utf8 ? "\x1b[1;1R\x1b[1;2R" : "\x1b[1;1R\x1b[1;3R");
    if (call.readUntil(kPrompt, 0, 5000)) {
      ++played;
      if (i % 4 == 1)
        playGame(call);
      else
        typeKeys(call, 1000);
    }
    call.hangUp();
    fs::remove_all(folder, ec);
  }
  if (played == 0) {
    // The door is then built without a profile: as fast as any build, only not tuned.
    std::fprintf(stderr, "zmbtrain: no call reached the door's first prompt; the door is built without a profile\n");
    return 0;
  }
  std::printf("zmbtrain: %d calls played to the door\n", played);
  return 0;
}
