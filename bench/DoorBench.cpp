// Measures how lightly the door runs: CPU while waiting at a prompt (one door and
// sixty-four), keystroke-to-echo latency on a pseudo-terminal line, a whole scripted
// remote game, start-up time and peak memory. Prints each figure beside its bar.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GameScript.h"
#include "MemoryDoor.h"
#include "TempDir.h"
#include "e2e/Terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time a process has used so far, in nanoseconds (from the scheduler's own count).
double cpuNanos(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns;
}

void installDist(const std::string& folder) {
  for (const char* f : {"HISCORE", "zmbopen.txt"})
    std::filesystem::copy_file(std::string(ZMB_SOURCE_DIR) + "/dist/" + f, folder + "/" + f,
                               std::filesystem::copy_options::overwrite_existing);
}

void figure(const char* what, double value, const char* unit, const char* bar, bool met) {
  std::printf("%-58s %12.4f %-6s bar: %-18s %s\n", what, value, unit, bar, met ? "met" : "NOT MET");
  std::fflush(stdout);
}

void idleCpu(int doors) {
  TempDir dir;
  installDist(dir.path());
  std::vector<std::unique_ptr<Terminal>> running;
  for (int i = 0; i < doors; ++i) {
    Terminal::Options o;
    o.argv = {ZMB_DOOR_BIN, "LOCAL"};
    o.cwd = dir.path();
    running.push_back(std::make_unique<Terminal>(o));
  }
  for (auto& t : running) t->waitFor("Press [ENTER] to continue...", 10000);
  std::vector<double> before;
  for (auto& t : running) before.push_back(cpuNanos(t->pid()));
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  double used = 0;
  for (std::size_t i = 0; i < running.size(); ++i) used += cpuNanos(running[i]->pid()) - before[i];
  const double percent = used / 1e9 / wall * 100;
  if (doors == 1) figure("CPU of one door waiting at a prompt for 10 s", percent, "% core", "< 0.1 %", percent < 0.1);
  else figure("CPU of 64 doors waiting at once for 10 s (all together)", percent, "% core", "< 1 %", percent < 1);
}

struct RemoteDoor {
  TempDir dir;
  int master = -1;
  pid_t pid = -1;
  std::string received;
  Clock::time_point started;
  int slave_ = -1;

  RemoteDoor() {
    installDist(dir.path());
    int slave = -1;
    char name[256] = {};
    openpty(&master, &slave, name, nullptr, nullptr);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    slave_ = slave;  // held open, so the caller's end reads nothing but the door's bytes
    dir.write("PORTS.DEF", std::string("COM1=") + name + "\n");
    GameFiles::write(dir.path());
    started = Clock::now();
    pid = fork();
    if (pid == 0) {
      [[maybe_unused]] int r = chdir(dir.path().c_str());
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      setsid();  // no controlling terminal: the door runs headless, as under a BBS without a screen
      execl(ZMB_DOOR_BIN, ZMB_DOOR_BIN, "ZMB.CFG", "/GP", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~RemoteDoor() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
    close(slave_);
  }
  bool readUntil(const std::string& text, std::size_t from = 0, int timeoutMs = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received.find(text, from) == std::string::npos) {
      if (Clock::now() > end) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[8192];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) received.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno != EAGAIN) return false;
      }
    }
    return true;
  }
  void send(const std::string& s) { [[maybe_unused]] auto r = write(master, s.data(), s.size()); }
};

void echoLatency() {
  RemoteDoor d;
  d.readUntil("Press [ENTER] to continue...");
  std::vector<double> micros;
  for (int i = 0; i < 10000; ++i) {
    const std::string key = i % 2 ? "\b" : "a", echo = i % 2 ? "\b \b" : "a";
    const std::size_t from = d.received.size();
    const auto t0 = Clock::now();
    d.send(key);
    if (!d.readUntil(echo, from, 2000)) break;
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (d.received.size() > 1 << 20) d.received.clear();
  }
  std::sort(micros.begin(), micros.end());
  const double median = micros[micros.size() / 2] / 1000, p99 = micros[micros.size() * 99 / 100] / 1000;
  std::printf("(%zu keys echoed)\n", micros.size());
  figure("keystroke to echo, median", median, "ms", "-", true);
  figure("keystroke to echo, 99th percentile", p99, "ms", "< 1 ms", p99 < 1);
}

void wholeGame() {
  {
    RemoteDoor d;
    const auto keys = winningGame(0, 0);  // the seed is the time of day: some games are won, some not
    d.readUntil("\f");
    const double firstByteMs = std::chrono::duration<double, std::milli>(Clock::now() - d.started).count();
    d.send(keys);
    d.readUntil("Returning to The BBS\r\n                              .....Please Wait.....");
    int status = 0;
    rusage ru{};
    wait4(d.pid, &status, 0, &ru);
    d.pid = -1;
    const double cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    figure("start-up to the first byte to the caller", firstByteMs, "ms", "-", true);
    figure("whole scripted remote game with type-ahead: CPU time", cpuMs, "ms", "-", true);
    figure("peak resident memory of that game", static_cast<double>(ru.ru_maxrss) / 1024, "MiB", "-", true);
  }
  {
    // The same game on the door's own code with the in-memory line, which counts every write.
    TempDir dir;
    GameFiles::write(dir.path(), kFirstTable, "GR");
    inmemory::MemoryDoor m;
    m.door.startGame = door::game::startGame;
    m.line.callerTypes(winningGame(12 * 3600, 12));
    int lineWrites = 0, promptWrites = 0;
    m.line.onSend = [&](std::string_view bytes) {
      if (bytes.size() >= 2 && bytes.substr(bytes.size() - 2) == "\r\n") ++lineWrites;
      else ++promptWrites;
    };
    m.door.run("ZMB.CFG /GP");
    const std::string& sent = m.line.sent;
    std::size_t lines = 0;
    for (std::size_t at = sent.find("\r\n"); at != std::string::npos; at = sent.find("\r\n", at + 2)) ++lines;
    // Bytes the screens need: everything sent, less colour sequences that select the colour already in force.
    std::size_t needed = 0;
    std::string current;
    for (std::size_t i = 0; i < sent.size();) {
      if (sent[i] == '\x1b' && i + 1 < sent.size() && sent[i + 1] == '[') {
        const auto m2 = sent.find('m', i);
        const std::string sequence = sent.substr(i, m2 - i + 1);
        if (sequence != current) needed += sequence.size();
        current = sequence;
        i = m2 + 1;
      } else {
        ++needed;
        ++i;
      }
    }
    // An output line is one that ends (CR LF) or a prompt the door then waits at.
    std::printf("(%d writes: %d ending lines, %d prompts; %zu line ends, %zu bytes sent)\n", m.line.sends,
                lineWrites, promptWrites, lines, sent.size());
    const double writesPerLine =
        static_cast<double>(m.line.sends) / static_cast<double>(lines + static_cast<std::size_t>(promptWrites));
    figure("write calls to the caller's line per output line", writesPerLine, "", "one", writesPerLine <= 1);
    figure("bytes sent / bytes the screens need (repeat colours not needed)", static_cast<double>(sent.size()) / static_cast<double>(needed), "",
           "equal (1.0)", sent.size() == needed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "idle") idleCpu(1);
  if (only.empty() || only == "idle64") idleCpu(64);
  if (only.empty() || only == "echo") echoLatency();
  if (only.empty() || only == "game") wholeGame();
  return 0;
}
