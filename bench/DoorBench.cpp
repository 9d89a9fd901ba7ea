// Measures the built door as a board runs it, from outside the process, beside a floor measured in
// the same run: bench/FloorDoor.c, the least a door can do (block in poll() on its line and echo).
// Both are started the same way (posix_spawn, a session of their own, no terminal): a remote call
// with the line on standard input and output, a pseudo-terminal or a socket the bench holds the
// other end of. Every figure is
// read from /proc of the measured process; each is printed beside the floor's, with the ratio.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GameScript.h"
#include "TempDir.h"
#include "e2e/Terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- What /proc says of a process ----

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A "Name:   value" field of a /proc file, as a number (kB fields in kB); -1 when absent.
double procField(pid_t pid, const char* file, const std::string& name) {
  const std::string text = slurp("/proc/" + std::to_string(pid) + "/" + file);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, name.size() + 1, name + ":") == 0) return std::strtod(line.c_str() + name.size() + 1, nullptr);
  return -1;
}

// CPU time used so far, in nanoseconds (the scheduler's own count).
double cpuNanos(pid_t pid) {
  std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/schedstat"));
  double ns = 0;
  in >> ns;
  return ns;
}

// The CPU the process last ran on (field 39 of /proc/PID/stat); -1 when it cannot be read.
int lastCpu(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 39 && in >> field; ++i)
    if (i == 39) return std::atoi(field.c_str());
  return -1;
}

// Times the process has been switched out: each wake-up from a wait is one.
double switches(pid_t pid) {
  return procField(pid, "status", "voluntary_ctxt_switches") + procField(pid, "status", "nonvoluntary_ctxt_switches");
}

// ---- A program started as a board starts a door ----

// How the caller's line reaches the program: a pseudo-terminal, or a socket as boards with
// inherited sockets hand it over.
enum class LineKind { pty, socket };

struct Node {
  pid_t pid = -1;
  int master = -1;  // the caller's end
  std::string received;
  Clock::time_point started;

  // Started the lean way a board starts a door (posix_spawn: no copy of the bench's pages), in a
  // session of its own with no controlling terminal, the line on standard input and output.
  Node(const std::vector<std::string>& argv, const std::string& cwd, LineKind kind = LineKind::pty,
       const std::vector<std::string>& env = {}) {
    int slave = -1;
    if (kind == LineKind::pty) {
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    } else {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
      master = sv[0];
      slave = sv[1];
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_adddup2(&actions, slave, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    started = Clock::now();
    if (posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
  }
  ~Node() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Reads until the bytes from `from` on hold the text; false after the time-out or at a hang-up.
  bool readUntil(const std::string& text, std::size_t from = 0, int timeoutMs = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received.find(text, from) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[8192];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) received.append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
    }
    return true;
  }
  void send(const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      const ssize_t n = write(master, s.data() + off, s.size() - off);
      if (n > 0) off += static_cast<std::size_t>(n);
      else readUntil("\x01\x02never", received.size(), 5);  // the line is full: take some output
    }
  }
};

// A door folder for a remote call: the caller on standard input and output.
void remoteFolder(const std::string& folder) {
  GameFiles::write(folder, kFirstTable, "GR");
  std::ofstream(folder + "/PORTS.DEF") << "COM1=stdio\n";
}

std::unique_ptr<Node> remoteDoor(const std::string& folder, LineKind kind = LineKind::pty) {
  return std::make_unique<Node>(std::vector<std::string>{ZMB_DOOR_BIN, "ZMB.CFG", "/GP"}, folder, kind);
}
std::unique_ptr<Node> floorDoor(const std::string& folder, LineKind kind = LineKind::pty) {
  return std::make_unique<Node>(std::vector<std::string>{ZMB_FLOOR_BIN}, folder, kind);
}

const std::string kPrompt = "to continue...";

// ---- Printing ----

void heading(const char* text) { std::printf("\n%s\n", text); }

// One figure beside the floor's (a floor below 0: the figure has none, and no ratio).
void figure(const std::string& what, double door, double floor, const char* unit, const std::string& bar, bool met) {
  char ratioText[32] = "-", floorText[32] = "-";
  if (floor > 0) std::snprintf(ratioText, sizeof ratioText, "%.2fx", door / floor);
  if (floor >= 0) std::snprintf(floorText, sizeof floorText, "%.4f", floor);
  std::printf("  %-46s door %10.4f  floor %10s %-7s ratio %-7s bar %-22s %s\n", what.c_str(), door, floorText, unit,
              ratioText, bar.c_str(), bar.empty() ? "" : met ? "met" : "NOT MET");
  std::fflush(stdout);
}

// The value at a fraction of a sorted sample; nothing to say of an empty one.
bool percentile(std::vector<double> v, double at, double& out) {
  if (v.empty()) return false;
  std::sort(v.begin(), v.end());
  out = v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * at))];
  return true;
}

// ---- The figures ----

struct IdleFigures {
  double cpuPercent = 0, wakeUps = 0;
};

// CPU and wake-ups of processes left waiting over one window.
std::vector<IdleFigures> idleOver(const std::vector<pid_t>& pids, int seconds) {
  std::vector<double> cpu0, sw0;
  for (pid_t p : pids) {
    cpu0.push_back(cpuNanos(p));
    sw0.push_back(switches(p));
  }
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<IdleFigures> out;
  for (std::size_t i = 0; i < pids.size(); ++i)
    out.push_back({(cpuNanos(pids[i]) - cpu0[i]) / 1e9 / wall * 100, switches(pids[i]) - sw0[i]});
  return out;
}

IdleFigures sum(const std::vector<IdleFigures>& v) {
  IdleFigures s;
  for (const auto& f : v) {
    s.cpuPercent += f.cpuPercent;
    s.wakeUps += f.wakeUps;
  }
  return s;
}

void idleOne(int seconds) {
  heading(("Waiting at a prompt for " + std::to_string(seconds) + " s: one remote door, one floor, one LOCAL door").c_str());
  TempDir dir;
  remoteFolder(dir.path());
  auto door = remoteDoor(dir.path());
  auto floor = floorDoor(dir.path());
  Terminal::Options o;
  o.argv = {ZMB_DOOR_BIN, "LOCAL"};
  o.cwd = dir.path();
  Terminal local(o);
  if (!door->readUntil(kPrompt) || !floor->readUntil("\f") || !local.waitFor("Press [ENTER] to continue...", 10000)) {
    std::printf("  (a program did not reach its prompt: no figures)\n");
    return;
  }
  const auto f = idleOver({door->pid, floor->pid, local.pid()}, seconds);
  figure("CPU, one remote door", f[0].cpuPercent, f[1].cpuPercent, "% core", "< 0.01 %", f[0].cpuPercent < 0.01);
  figure("wake-ups, one remote door", f[0].wakeUps, f[1].wakeUps, "", "0", f[0].wakeUps == 0);
  // A LOCAL door draws on the sysop's terminal, which the floor has not: no floor, no ratio.
  figure("CPU, one LOCAL door (sysop's terminal)", f[2].cpuPercent, -1, "% core", "< 0.01 %", f[2].cpuPercent < 0.01);
  figure("wake-ups, one LOCAL door", f[2].wakeUps, -1, "", "0", f[2].wakeUps == 0);
}

void idleAndMemory64(int seconds) {
  const int kNodes = 64;
  heading(("64 remote doors and 64 floors waiting at once for " + std::to_string(seconds) + " s").c_str());
  TempDir dir;
  remoteFolder(dir.path());
  std::vector<std::unique_ptr<Node>> doors, floors;
  for (int i = 0; i < kNodes; ++i) {
    doors.push_back(remoteDoor(dir.path()));
    floors.push_back(floorDoor(dir.path()));
  }
  for (int i = 0; i < kNodes; ++i)
    if (!doors[i]->readUntil(kPrompt) || !floors[i]->readUntil("\f")) {
      std::printf("  (node %d did not reach its prompt: no figures)\n", i);
      return;
    }
  std::vector<pid_t> doorPids, floorPids;
  for (int i = 0; i < kNodes; ++i) {
    doorPids.push_back(doors[i]->pid);
    floorPids.push_back(floors[i]->pid);
  }
  std::vector<pid_t> all = doorPids;
  all.insert(all.end(), floorPids.begin(), floorPids.end());
  const auto measured = idleOver(all, seconds);
  const IdleFigures d = sum({measured.begin(), measured.begin() + kNodes}), f = sum({measured.begin() + kNodes, measured.end()});
  figure("CPU, 64 remote doors together", d.cpuPercent, f.cpuPercent, "% core", "< 0.01 %", d.cpuPercent < 0.01);
  figure("wake-ups, 64 remote doors together", d.wakeUps, f.wakeUps, "", "0", d.wakeUps == 0);

  // Memory, with all 64 of each running: Pss shares the libraries fairly among them.
  double dPss = 0, fPss = 0, dHwm = 0, fHwm = 0, dPrivate = 0, fPrivate = 0;
  for (int i = 0; i < kNodes; ++i) {
    dPss += procField(doorPids[i], "smaps_rollup", "Pss");
    fPss += procField(floorPids[i], "smaps_rollup", "Pss");
    dHwm += procField(doorPids[i], "status", "VmHWM");
    fHwm += procField(floorPids[i], "status", "VmHWM");
    dPrivate += procField(doorPids[i], "smaps_rollup", "Private_Dirty");
    fPrivate += procField(floorPids[i], "smaps_rollup", "Private_Dirty");
  }
  dPss /= kNodes * 1024.0;
  fPss /= kNodes * 1024.0;
  dHwm /= kNodes * 1024.0;
  fHwm /= kNodes * 1024.0;
  dPrivate /= kNodes * 1024.0;
  fPrivate /= kNodes * 1024.0;
  // The OpenDoors toolkit's example door, measured the same way, takes 0.153 MiB.
  figure("Pss per door, 64 running", dPss, fPss, "MiB", "<= 0.153 MiB (OpenDoors)", dPss <= 0.153);
  figure("Pss per door against the floor", dPss, fPss, "MiB", "<= 1.25x floor", dPss <= 1.25 * fPss);
  figure("private dirty pages per door", dPrivate, fPrivate, "MiB", "", true);
  figure("peak resident memory (VmHWM) per door", dHwm, fHwm, "MiB", "", true);

  // Where one door's private pages go, mapping by mapping.
  std::ifstream smaps("/proc/" + std::to_string(doorPids[0]) + "/smaps");
  std::map<std::string, double> byMapping;
  std::string line, mapping;
  while (std::getline(smaps, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find(' ') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      std::istringstream in(line);
      std::string range, perms, offset, device, inode, path;
      in >> range >> perms >> offset >> device >> inode >> path;
      mapping = (path.empty() ? std::string("[anonymous]") : std::filesystem::path(path).filename().string()) + " " + perms;
    } else if (line.rfind("Private_Dirty:", 0) == 0) {
      byMapping[mapping] += std::strtod(line.c_str() + 14, nullptr);
    }
  }
  std::vector<std::pair<double, std::string>> ranked;
  for (const auto& [name, kb] : byMapping)
    if (kb > 0) ranked.emplace_back(kb, name);
  std::sort(ranked.rbegin(), ranked.rend());
  std::printf("  private dirty pages of one door, by mapping (kB):");
  for (std::size_t i = 0; i < ranked.size() && i < 10; ++i) std::printf(" %s %.0f;", ranked[i].second.c_str(), ranked[i].first);
  std::printf("\n");
}

void echoOn(LineKind kind, int keys) {
  const char* name = kind == LineKind::pty ? "pseudo-terminal" : "socket";
  heading(("Keystroke to echo on a " + std::string(name) + " line, " + std::to_string(keys) + " keys").c_str());
  TempDir dir;
  remoteFolder(dir.path());
  // One key to each in turn, so that whatever else the machine does weighs on both alike.
  auto once = [](Node& n, std::vector<double>& ms) {
    const std::size_t from = n.received.size();
    const auto t0 = Clock::now();
    n.send("a");
    if (!n.readUntil("a", from, 2000)) return false;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (n.received.size() > 1 << 20) n.received.clear();
    return true;
  };
  auto door = remoteDoor(dir.path(), kind);
  auto floor = floorDoor(dir.path(), kind);
  if (!door->readUntil(kPrompt) || !floor->readUntil("\f")) {
    std::printf("  (a program did not reach its prompt: no figures)\n");
    return;
  }
  std::vector<double> d, f;
  for (int i = 0; i < keys; ++i)
    if (!once(*door, d) || !once(*floor, f)) break;
  double d50 = 0, f50 = 0, d99 = 0, f99 = 0;
  if (!percentile(d, 0.5, d50) || !percentile(f, 0.5, f50) || !percentile(d, 0.99, d99) || !percentile(f, 0.99, f99)) {
    std::printf("  (no echo came back: no figures)\n");
    return;
  }
  std::printf("  (%zu and %zu keys echoed)\n", d.size(), f.size());
  figure(std::string("echo, median, back to back, ") + name, d50, f50, "ms", "<= 1.10x floor", d50 <= 1.10 * f50);
  figure(std::string("echo, 99th percentile, back to back, ") + name, d99, f99, "ms", "<= 1.10x floor", d99 <= 1.10 * f99);
}

// Keys as a caller types them: each 10 to 20 ms after the last echo, a different letter each time,
// to the door, the floor and a second copy of the floor in turn, so that the work of each key meets
// a CPU that has gone idle. The keys are typed in rounds, each to programs started afresh (300
// keys at one prompt, past the answer's 255 characters, as a caller who keeps typing does): a
// program's CPU per key moves by a fifth or more from one start to the next (with where it runs and
// where its pages fall), so the CPU figures are those of the round whose ratio is the median; the
// echo times are all keys'. The second copy of the floor is measured as the door is: its ratio is
// what the same spread gives a program that is the floor, beside the door's in the same run.
//
// Held: the bench on one of the CPUs it may use and the programs on another. Where the scheduler
// places each program beside the bench (and the kernel's worker that passes a pseudo-terminal's
// bytes on) decides much of what a key costs, and a program mostly keeps the place it was given:
// held so, they meet the same placement, and the ratio is more nearly that of their code.
//
// Left to the scheduler, a program mostly keeps for a round the place it drew as the round began,
// and on the other CPU a key takes about two fifths longer to come back: the medians are then
// largely how many of its rounds each program drew the other CPU, so those sections type three
// times as many rounds.
void pacedEchoOn(LineKind kind, int rounds, bool held = false) {
  const char* lineName = kind == LineKind::pty ? "pseudo-terminal" : "socket";
  const std::string name = std::string(lineName) + (held ? ", held" : "");
  constexpr int kKeysPerRound = 300;
  // The first two CPUs the bench may use: the bench on the first, the programs on the second (on
  // the first too where there is only one), until the section ends.
  cpu_set_t allowed, bench, programs;
  sched_getaffinity(0, sizeof allowed, &allowed);
  int first = -1, second = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) (first < 0 ? first : second) = cpu;
  if (first < 0) held = false;
  CPU_ZERO(&bench);
  CPU_ZERO(&programs);
  if (held) {
    CPU_SET(first, &bench);
    CPU_SET(second >= 0 ? second : first, &programs);
  }
  struct Restore {
    const cpu_set_t& to;
    ~Restore() { sched_setaffinity(0, sizeof to, &to); }
  } restore{allowed};
  heading(("Keys typed 10-20 ms apart on a " + std::string(lineName) + " line, " +
           std::to_string(rounds * kKeysPerRound) + " keys in " + std::to_string(rounds) + " rounds" +
           (held ? ", held (the bench on one CPU, the programs on another)" : ""))
              .c_str());
  if (held) sched_setaffinity(0, sizeof bench, &bench);
  std::uint32_t random = 12345;
  auto next = [&random] { return random = random * 1664525u + 1013904223u; };
  // Each echo's time, and whether the program had run on the bench's own CPU for it: the two
  // places give two costs (a program woken on the other CPU waits for that CPU to wake too), and
  // which one a program drew in a round moves a section's median more than its code does.
  auto once = [](Node& n, char key, std::vector<double>& ms, std::vector<bool>& besideBench) {
    const std::size_t from = n.received.size();
    const auto t0 = Clock::now();
    n.send(std::string(1, key));
    if (!n.readUntil(std::string(1, key), from, 2000)) return false;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    besideBench.push_back(lastCpu(n.pid) == sched_getcpu());
    if (n.received.size() > 1 << 20) n.received.clear();
    return true;
  };
  // The door, the floor and the floor's second copy: each one's echo times, and its CPU per key a
  // round each.
  constexpr int kPrograms = 3;
  std::vector<double> echoes[kPrograms];
  std::vector<bool> besideBench[kPrograms];
  std::vector<double> cpu[kPrograms];
  for (int round = 0; round < rounds; ++round) {
    TempDir dir;
    remoteFolder(dir.path());
    // Started in turn first, round by round: where the scheduler puts a program depends on what
    // runs as it starts.
    std::unique_ptr<Node> nodes[kPrograms];
    for (int k = 0; k < kPrograms; ++k) {
      const int which = (round + k) % kPrograms;
      nodes[which] = which == 0 ? remoteDoor(dir.path(), kind) : floorDoor(dir.path(), kind);
    }
    for (const auto& n : nodes)
      if (held && n->pid > 0) sched_setaffinity(n->pid, sizeof programs, &programs);
    if (!nodes[0]->readUntil(kPrompt) || !nodes[1]->readUntil("\f") || !nodes[2]->readUntil("\f")) {
      std::printf("  (a program did not reach its prompt: no figures)\n");
      return;
    }
    std::size_t before[kPrograms];
    double cpuBefore[kPrograms];
    for (int k = 0; k < kPrograms; ++k) before[k] = echoes[k].size(), cpuBefore[k] = cpuNanos(nodes[k]->pid);
    bool echoed = true;
    for (int i = 0; i < kKeysPerRound && echoed; ++i) {
      const char key = static_cast<char>('a' + next() % 26);
      // Typed to first, second and last in turn, three rounds at a time (each place in the start
      // beside each place in the typing, over nine rounds): where a program comes in the turn moves
      // how often it runs beside the bench.
      for (int k = 0; k < kPrograms && echoed; ++k) {
        const int which = (round / kPrograms + k) % kPrograms;
        std::this_thread::sleep_for(std::chrono::microseconds(10000 + next() % 10000));
        echoed = once(*nodes[which], key, echoes[which], besideBench[which]);
      }
    }
    for (int k = 0; k < kPrograms; ++k) {
      const std::size_t n = std::max<std::size_t>(1, echoes[k].size() - before[k]);
      cpu[k].push_back((cpuNanos(nodes[k]->pid) - cpuBefore[k]) / 1e3 / static_cast<double>(n));
    }
  }
  // The round whose ratio to the floor's is the median: that round's CPU per key of each.
  const auto medianRound = [&cpu](int program) {
    std::vector<int> order(cpu[program].size());
    for (std::size_t r = 0; r < order.size(); ++r) order[r] = static_cast<int>(r);
    std::sort(order.begin(), order.end(), [&](int x, int y) {
      return cpu[program][x] * cpu[1][y] < cpu[program][y] * cpu[1][x];
    });
    return order[order.size() / 2];
  };
  double p50[kPrograms], p99[kPrograms];
  for (int k = 0; k < kPrograms; ++k)
    if (!percentile(echoes[k], 0.5, p50[k]) || !percentile(echoes[k], 0.99, p99[k])) {
      std::printf("  (no echo came back: no figures)\n");
      return;
    }
  std::printf("  (%zu, %zu and %zu keys echoed)\n", echoes[0].size(), echoes[1].size(), echoes[2].size());
  for (int k : {0, 2}) {
    std::printf("  (the rounds' CPU ratios of the %s to the floor's, in order:", k == 0 ? "door" : "floor's second copy");
    std::vector<double> ratios;
    for (std::size_t r = 0; r < cpu[k].size(); ++r) ratios.push_back(cpu[1][r] > 0 ? cpu[k][r] / cpu[1][r] : 0.0);
    std::sort(ratios.begin(), ratios.end());
    for (double x : ratios) std::printf(" %.2f", x);
    std::printf(")\n");
  }
  if (!held) {
    std::printf("  (echo median by where the program ran, on the bench's CPU / on the other:");
    for (int k = 0; k < kPrograms; ++k) {
      std::vector<double> here, there;
      for (std::size_t i = 0; i < echoes[k].size(); ++i) (besideBench[k][i] ? here : there).push_back(echoes[k][i]);
      double h = 0, t = 0;
      char hereText[16] = "-", thereText[16] = "-";
      if (percentile(here, 0.5, h)) std::snprintf(hereText, sizeof hereText, "%.3f", h);
      if (percentile(there, 0.5, t)) std::snprintf(thereText, sizeof thereText, "%.3f", t);
      std::printf("%s %s %s / %s ms, %.0f%% of its keys beside the bench", k == 0 ? "" : ";",
                  k == 0 ? "door" : k == 1 ? "floor" : "second copy", hereText, thereText,
                  echoes[k].empty() ? 0.0 : 100.0 * static_cast<double>(here.size()) / static_cast<double>(echoes[k].size()));
    }
    std::printf(")\n");
  }
  const int dr = medianRound(0), cr = medianRound(2);
  const double dCpu = cpu[0][dr], fCpu = cpu[1][dr];
  if (fCpu <= 0 || cpu[1][cr] <= 0) {
    std::printf("  (the floor's CPU was not counted: no figures)\n");
    return;
  }
  figure(std::string("CPU per key echoed, typed, ") + name, dCpu, fCpu, "us", "<= 1.15x floor", dCpu <= 1.15 * fCpu);
  figure(std::string("echo, median, typed, ") + name, p50[0], p50[1], "ms", "<= 1.10x floor", p50[0] <= 1.10 * p50[1]);
  figure(std::string("echo, 99th percentile, typed, ") + name, p99[0], p99[1], "ms", "<= 1.10x floor",
         p99[0] <= 1.10 * p99[1]);
  figure(std::string("the floor's second copy: CPU per key, ") + name, cpu[2][cr], cpu[1][cr], "us", "", true);
  figure(std::string("the floor's second copy: echo median, ") + name, p50[2], p50[1], "ms", "", true);
  figure(std::string("the floor's second copy: echo 99th percentile, ") + name, p99[2], p99[1], "ms", "", true);
}

// System calls the program makes while a caller types keys one at a time, counted by strace
// over two runs that differ only in the number of keys.
double syscallsPerKey(const std::vector<std::string>& program, const std::string& folder, const std::string& first) {
  auto countFor = [&](int keys) -> double {
    const std::string summary = folder + "/strace." + std::to_string(keys);
    std::vector<std::string> argv = {"/usr/bin/strace", "-c", "-o", summary};
    argv.insert(argv.end(), program.begin(), program.end());
    {
      Node n(argv, folder);
      if (!n.readUntil(first)) return -1;
      for (int i = 0; i < keys; ++i) {
        const std::size_t from = n.received.size();
        n.send("a");
        if (!n.readUntil("a", from, 2000)) return -1;
      }
      close(n.master);  // the caller hangs up: the program ends and strace writes its count
      n.master = -1;
      int st = 0;
      waitpid(n.pid, &st, 0);
      n.pid = -1;
    }
    std::istringstream in(slurp(summary));
    std::string line;
    double total = -1;
    while (std::getline(in, line))
      if (line.find(" total") != std::string::npos) {
        std::istringstream fields(line);
        double pct = 0, secs = 0, usecs = 0, calls = 0;
        fields >> pct >> secs >> usecs >> calls;
        total = calls;
      }
    return total;
  };
  const double few = countFor(50), many = countFor(550);
  return few < 0 || many < 0 ? -1 : (many - few) / 500;
}

void echo(int keys) {
  pacedEchoOn(LineKind::socket, 27);
  pacedEchoOn(LineKind::pty, 27);
  pacedEchoOn(LineKind::socket, 9, true);
  pacedEchoOn(LineKind::pty, 9, true);
  echoOn(LineKind::pty, keys);
  echoOn(LineKind::socket, keys);
  heading("System calls per key echoed (strace -c, 500 keys)");
  if (access("/usr/bin/strace", X_OK) != 0) {
    std::printf("  (strace is not installed: no figures)\n");
    return;
  }
  TempDir dir;
  remoteFolder(dir.path());
  const double d = syscallsPerKey({ZMB_DOOR_BIN, "ZMB.CFG", "/GP"}, dir.path(), kPrompt);
  const double f = syscallsPerKey({ZMB_FLOOR_BIN}, dir.path(), "\f");
  figure("system calls per key", d, f, "", "<= 3.5", d >= 0 && d <= 3.5);
}

void startUp(int runs) {
  heading(("Start-up to the first byte to the caller, and CPU to the first screen, median of " + std::to_string(runs) +
           " starts").c_str());
  TempDir dir;
  remoteFolder(dir.path());
  // Wall time to the first byte; CPU time once the first screen is whole (the program then waits).
  auto firstScreen = [](const std::function<std::unique_ptr<Node>()>& start, const std::string& screenEnd,
                        double& wallMs, double& cpuMs) {
    auto n = start();
    if (!n->readUntil("\f", 0, 5000)) return false;
    wallMs = std::chrono::duration<double, std::milli>(Clock::now() - n->started).count();
    if (!n->readUntil(screenEnd, 0, 5000)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cpuMs = cpuNanos(n->pid) / 1e6;
    return true;
  };
  std::vector<double> d, f, dc, fc, pairs;
  for (int i = 0; i < runs; ++i) {
    // Each start beside the other program's, the two in turn first: the one that starts second
    // finds what the first left warm of the C library and the loader.
    double wall = 0, cpu = 0, doorCpu = -1, floorCpu = -1;
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == (i % 2 == 0)) {
        if (firstScreen([&] { return remoteDoor(dir.path()); }, kPrompt, wall, cpu))
          d.push_back(wall), dc.push_back(cpu), doorCpu = cpu;
      } else if (firstScreen([&] { return floorDoor(dir.path()); }, "\f", wall, cpu)) {
        f.push_back(wall), fc.push_back(cpu), floorCpu = cpu;
      }
    }
    if (doorCpu > 0 && floorCpu > 0) pairs.push_back(doorCpu / floorCpu);
  }
  double dm = 0, fm = 0, dcm = 0, fcm = 0, p25 = 0, p50 = 0, p75 = 0;
  if (!percentile(d, 0.5, dm) || !percentile(f, 0.5, fm) || !percentile(dc, 0.5, dcm) || !percentile(fc, 0.5, fcm) ||
      !percentile(pairs, 0.25, p25) || !percentile(pairs, 0.5, p50) || !percentile(pairs, 0.75, p75)) {
    std::printf("  (no first byte came: no figures)\n");
    return;
  }
  // The machine's speed drifts from one start to the next: the ratio of each start to the
  // other program's beside it shows how much of a run's spread is that drift.
  std::printf("  (CPU to the first screen, each door start to the floor's beside it: median %.2fx, quartiles %.2fx %.2fx)\n",
              p50, p25, p75);
  figure("start-up to the first byte (posix_spawn)", dm, fm, "ms", "<= 1.4x floor", dm <= 1.4 * fm);
  figure("CPU to the first screen", dcm, fcm, "ms", "<= 1.2x floor", dcm <= 1.2 * fcm);
}

// Lines the caller received: line ends, and prompts it answered that had not ended their line.
struct ReceivedLines {
  std::size_t lineEnds = 0, openPrompts = 0;
  std::size_t total() const { return lineEnds + openPrompts; }
};

std::size_t lineEndsIn(const std::string& got) {
  std::size_t n = 0;
  for (auto at = got.find("\r\n"); at != std::string::npos; at = got.find("\r\n", at + 2)) ++n;
  return n;
}

// The door's write calls and CPU over a whole remote game, held as a zombie once it has ended.
void gameFigures(Node& door, const char* how, double writesPerLine, double cpuMs, const ReceivedLines& lines,
                 std::size_t echoes) {
  std::printf("  (%s: %.0f write calls; %zu line ends, %zu answered prompts that left their line open, %zu keys "
              "echoed, %zu bytes)\n",
              how, writesPerLine * static_cast<double>(lines.total() + echoes), lines.lineEnds, lines.openPrompts,
              echoes, door.received.size());
  figure(std::string("write calls per line received, ") + how, writesPerLine, -1, "", "<= 1", writesPerLine <= 1.0);
  figure(std::string("CPU time of the whole game, ") + how, cpuMs, -1, "ms", "", true);
}

bool endedGame(Node& door, double& syscw, double& cpuMs) {
  if (!door.readUntil(".....Please Wait.....\r\n", 0, 20000)) return false;
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(door.pid), &info, WEXITED | WNOWAIT);
  syscw = procField(door.pid, "io", "syscw");
  cpuMs = cpuNanos(door.pid) / 1e6;
  while (door.readUntil("\x01\x02never", door.received.size(), 50)) {
  }
  return true;
}

void writes() {
  heading("Write calls of a whole remote game (from the door's /proc/PID/io), played key by key and typed ahead");
  TempDir dir;
  remoteFolder(dir.path());
  // No try won: the table is not rewritten, so every write the door makes is to the caller.
  const std::string keys = winningGame(0, 0, false);
  // Key by key: each answer waits for its prompt; a prompt that left its line open is a line of
  // its own, and each key's echo one more write.
  std::size_t openPrompts = 0, echoes = 0;
  {
    auto door = remoteDoor(dir.path());
    if (!door->readUntil(kPrompt)) {
      std::printf("  (the door did not reach its prompt: no figures)\n");
      return;
    }
    for (char k : keys) {
      // Let the prompt arrive whole before answering it.
      while (door->readUntil("\x01\x02never", door->received.size(), 30)) {
      }
      const std::string& got = door->received;
      if (k == '\r' && (got.size() < 2 || got.compare(got.size() - 2, 2, "\r\n") != 0)) ++openPrompts;
      if (k != '\r') ++echoes;
      door->send(std::string(1, k));
    }
    double syscw = 0, cpuMs = 0;
    if (!endedGame(*door, syscw, cpuMs)) {
      std::printf("  (the game did not end: no figures)\n");
      return;
    }
    const ReceivedLines lines{lineEndsIn(door->received), openPrompts};
    gameFigures(*door, "key by key", syscw / static_cast<double>(lines.total() + echoes), cpuMs, lines, echoes);
  }
  // Typed ahead: the same answers in one go; the same prompts stand open (the game's screens do
  // not depend on the throws), and the answers are echoed with their lines.
  {
    auto door = remoteDoor(dir.path());
    if (!door->readUntil(kPrompt)) return;
    door->send(keys);
    double syscw = 0, cpuMs = 0;
    if (!endedGame(*door, syscw, cpuMs)) {
      std::printf("  (the game did not end: no figures)\n");
      return;
    }
    const ReceivedLines lines{lineEndsIn(door->received), openPrompts};
    gameFigures(*door, "typed ahead", syscw / static_cast<double>(lines.total()), cpuMs, lines, 0);
  }
}

// A UTF-8 caller costs a table look-up a byte: the same typed-ahead game with CHARSET=utf-8 and
// with the PC's own bytes, its CPU time and write calls side by side, and the wait's wake-ups.
void charset(int seconds) {
  const int kGames = 5;
  heading("A caller on a UTF-8 terminal (CHARSET=utf-8) beside one on the PC's own bytes, 5 games each");
  const std::string keys = winningGame(0, 0, false);
  std::vector<double> cpu[2], writesMade[2];
  double wakeUps[2] = {0, 0};
  for (int game = 0; game < kGames; ++game) {
    for (int utf8 = 0; utf8 < 2; ++utf8) {
      TempDir dir;
      remoteFolder(dir.path());
      if (utf8) std::ofstream(dir.path() + "/PORTS.DEF") << "COM1=stdio\nCHARSET=utf-8\n";
      auto door = remoteDoor(dir.path());
      if (!door->readUntil(kPrompt)) {
        std::printf("  (the door did not reach its prompt: no figures)\n");
        return;
      }
      if (game == 0) wakeUps[utf8] = idleOver({door->pid}, seconds)[0].wakeUps;
      door->send(keys);
      double w = 0, c = 0;
      if (!endedGame(*door, w, c)) {
        std::printf("  (the game did not end: no figures)\n");
        return;
      }
      cpu[utf8].push_back(c);
      writesMade[utf8].push_back(w);
    }
  }
  double c[2], w[2];
  for (int i = 0; i < 2; ++i) {
    percentile(cpu[i], 0.5, c[i]);
    percentile(writesMade[i], 0.5, w[i]);
  }
  figure("CPU time of a whole game, UTF-8 caller, median", c[1], c[0], "ms", "", true);
  // More bytes a line, the same lines: as many writes (a pseudo-terminal that fills may take one in two).
  figure("write calls of a whole game, UTF-8 caller, median", w[1], w[0], "", "<= 1.01x the PC's", w[1] <= 1.01 * w[0]);
  figure("wake-ups waiting at a prompt, UTF-8 caller", wakeUps[1], wakeUps[0], "", "0", wakeUps[1] == 0);
}

// Many nodes waiting at once on socket lines, a hundred of them typing as callers type: the echo
// of every typed key, and the keys whose echo came late. The doors are all started, then all
// reach their prompt, before anyone types, and the rounds end long before any inactivity limit,
// so that nothing but the typing asks for the CPU.
struct ScaleFigures {
  std::size_t keys = 0, late = 0;
  double p50 = 0, p99 = 0, maxMs = 0;
  bool ok = false;
};

ScaleFigures scaleRound(bool door, int nodes, int typing, int seconds, double lateMs) {
  ScaleFigures out;
  TempDir dir;
  remoteFolder(dir.path());
  std::vector<std::unique_ptr<Node>> all;
  all.reserve(static_cast<std::size_t>(nodes));
  for (int i = 0; i < nodes; ++i) {
    all.push_back(door ? remoteDoor(dir.path(), LineKind::socket) : floorDoor(dir.path(), LineKind::socket));
    if (all.back()->pid < 0) {
      std::printf("  (node %d could not be started: no figures)\n", i);
      return out;
    }
  }
  for (auto& n : all)
    if (!n->readUntil(door ? kPrompt : "\f", 0, 60000)) {
      std::printf("  (a node did not reach its prompt: no figures)\n");
      return out;
    }
  // The typists, spread over the nodes, each with the moment of its next key.
  struct Typist {
    Node* node;
    Clock::time_point nextAt, sentAt;
    bool waiting = false;
    char key = 'a';
  };
  std::vector<Typist> typists;
  std::uint32_t random = 777;
  auto next = [&random] { return random = random * 1664525u + 1013904223u; };
  const auto start = Clock::now();
  for (int i = 0; i < typing; ++i)
    typists.push_back({all[static_cast<std::size_t>(i) * static_cast<std::size_t>(nodes) / static_cast<std::size_t>(typing)].get(),
                       start + std::chrono::microseconds(next() % 20000), {}, false, 'a'});
  std::vector<double> ms;
  const auto end = start + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    std::vector<pollfd> fds;
    auto soonest = end;
    for (auto& t : typists) {
      if (t.waiting) fds.push_back({t.node->master, POLLIN, 0});
      else soonest = std::min(soonest, t.nextAt);
    }
    const auto waitMs = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count());
    poll(fds.data(), fds.size(), fds.empty() || waitMs < 1000 ? static_cast<int>(waitMs) : 1000);
    const auto now = Clock::now();
    for (auto& t : typists) {
      if (t.waiting) {
        char buf[4096];
        const ssize_t n = read(t.node->master, buf, sizeof buf);
        if (n > 0 && std::memchr(buf, t.key, static_cast<std::size_t>(n))) {
          ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t.sentAt).count());
          t.waiting = false;
          t.nextAt = Clock::now() + std::chrono::microseconds(10000 + next() % 10000);
        }
      } else if (now >= t.nextAt) {
        t.key = static_cast<char>('a' + next() % 26);
        t.sentAt = Clock::now();
        [[maybe_unused]] auto w = write(t.node->master, &t.key, 1);
        t.waiting = true;
      }
    }
  }
  out.keys = ms.size();
  for (double m : ms) {
    if (m > lateMs) ++out.late;
    out.maxMs = std::max(out.maxMs, m);
  }
  out.ok = percentile(ms, 0.5, out.p50) && percentile(ms, 0.99, out.p99);
  return out;
}

void scale(int nodes, int rounds) {
  const int kTyping = 100, kSeconds = 20;
  const double kLateMs = 25;
  heading(("Scale: " + std::to_string(nodes) + " nodes waiting on socket lines, " + std::to_string(kTyping) +
           " typing 10-20 ms apart for " + std::to_string(kSeconds) + " s, " + std::to_string(rounds) + " rounds")
              .c_str());
  struct rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  for (int round = 1; round <= rounds; ++round) {
    const ScaleFigures d = scaleRound(true, nodes, kTyping, kSeconds, kLateMs);
    const ScaleFigures f = scaleRound(false, nodes, kTyping, kSeconds, kLateMs);
    if (!d.ok || !f.ok) return;
    std::printf("  round %d: door %zu keys, %zu late (> %.0f ms), max %.1f ms; floor %zu keys, %zu late, max %.1f ms\n",
                round, d.keys, d.late, kLateMs, d.maxMs, f.keys, f.late, f.maxMs);
    figure("echo, median, " + std::to_string(nodes) + " nodes", d.p50, f.p50, "ms", "", true);
    figure("echo, 99th percentile, " + std::to_string(nodes) + " nodes", d.p99, f.p99, "ms", "", true);
    figure("late keys (> 25 ms), " + std::to_string(nodes) + " nodes", static_cast<double>(d.late),
           static_cast<double>(f.late), "", "no more than the floor's", d.late <= f.late);
  }
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string only = argc > 1 ? argv[1] : "";
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  std::printf("zmbbench: %s against %s\n", ZMB_DOOR_BIN, ZMB_FLOOR_BIN);
  // A program just linked still has its pages dirty in the page cache, and each process that maps
  // them would count them as its own private pages: written back first, they are shared as usual.
  sync();
  if (only.empty() || only == "idle") idleOne(seconds);
  if (only.empty() || only == "idle64") idleAndMemory64(seconds);
  if (only.empty() || only == "echo") echo(10000);
  if (only.empty() || only == "startup") startUp(100);
  if (only.empty() || only == "writes") writes();
  if (only.empty() || only == "charset") charset(std::min(seconds, 5));
  // The scale rounds start 10,000 processes of each kind: asked for by name only.
  if (only == "scale") scale(argc > 3 ? std::max(1, std::atoi(argv[3])) : 10000, 3);
  return 0;
}
