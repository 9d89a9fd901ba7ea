// zmbstorm: many nodes finishing winning games at once into one HISCORE, seen through several
// folders that are the same folder (two NFS mounts of one export, or one local folder), while
// some doors are killed or signalled in the middle. After each round the table must be whole
// and hold the ten best scores of every door that finished unsignalled.
//   zmbstorm ROUNDS DOORS SEED FOLDER [FOLDER...]
//   zmbstorm stuck FOLDER     (one winner whose lock wait meets a file server that stopped)
// Prints one line a round and a summary; ends with 1 when an entry was lost, the table was
// malformed or missing, or a door that was not signalled ended with an error.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeTime.h"
#include "GameScript.h"
#include "platform/Files.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct Door {
  pid_t pid = -1;
  int fd = -1;
  int percent = 0;
  int signal = 0;  // what the storm sent it, 0 for none
  int status = -1;
};

// Starts one node as a board without a terminal does: its own session, the caller on a socket.
Door start(const std::string& folder, int node, int wins) {
  const std::string cfg = "NODE" + std::to_string(node) + ".CFG", drop = "DOOR" + std::to_string(node) + ".SYS";
  put(folder + "/" + cfg, "Storm BBS\r\nSys\r\nOp\r\n" + drop + "\r\nNO\r\n");
  std::string lines = "COM1:\r\n2400\r\n";
  for (int k = 3; k <= 20; ++k)
    lines += (k == 10 ? "Node " + std::to_string(node) : k == 19 ? "60" : k == 20 ? "NG" : "") + std::string("\r\n");
  put(folder + "/" + drop, lines);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(folder.c_str()) != 0) _exit(126);
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    // The clock stands at noon, so that every door draws the throws its caller's keys were made
    // for however slow the file server is; the lock's own bound runs on the real clock.
    for (const std::string& e : fakeTimeEnv("2026-12-23 12:00:00")) putenv(strdup(e.c_str()));
    putenv(strdup("FAKETIME_DONT_FAKE_MONOTONIC=1"));
    execl(ZMB_DOOR_BIN, ZMB_DOOR_BIN, cfg.c_str(), "/GP", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  Door d;
  d.pid = pid;
  d.fd = sv[0];
  d.percent = wins * 5;
  // The whole game typed ahead: the door plays it to its end at once.
  const std::string keys = winningGame(12 * 3600, wins, false);
  [[maybe_unused]] auto r = write(d.fd, keys.data(), keys.size());
  return d;
}

// Takes what a door sent, so that it never waits for its caller to read.
void drain(std::vector<Door>& doors) {
  char buf[65536];
  for (Door& d : doors)
    if (d.fd >= 0)
      while (read(d.fd, buf, sizeof buf) > 0) {
      }
}

// The ten percentages a table holds, best first; empty when it is missing or malformed. It is
// read as a node reads it before it writes: under the lock, the folder asked of the server
// afresh. A plain open through one client may still find the file that bore the name before
// another client's last rename, for as long as that client keeps the folder's names.
std::vector<int> tableValues(const std::string& path) {
  door::game::HighScoreTable t;
  std::string text;
  try {
    const platform::TableFile table(path);
    platform::FileLock lock(table);
    table.lookAgain();
    text = table.read(4096);
  } catch (const platform::IoError& e) {
    std::printf("the table cannot be read: %s\n", e.what());
    return {};
  }
  if (text.empty() || !door::game::parseHighScores(text, t)) return {};
  std::vector<int> v;
  for (const auto& e : t) v.push_back(static_cast<int>(door::game::entryValue(e.percentText)));
  return v;
}

std::vector<int> bestTen(std::vector<int> v) {
  std::sort(v.rbegin(), v.rend());
  v.resize(10, 0);
  return v;
}

}  // namespace

// One winner in a folder whose table's lock another process holds, while the file server is
// stopped under it: the door must give up at its bound with error 70, not hang.
int stuck(const std::string& folder) {
  if (std::ifstream(folder + "/PORTS.DEF").fail()) put(folder + "/PORTS.DEF", "COM1=stdio\n");
  std::vector<Door> doors{start(folder, 1, 20)};
  const auto began = Clock::now();
  while (doors[0].status < 0 && Clock::now() - began < std::chrono::seconds(60)) {
    drain(doors);
    int st = 0;
    if (waitpid(doors[0].pid, &st, WNOHANG) == doors[0].pid) doors[0].status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  if (doors[0].status < 0 && doors[0].pid > 0) {
    kill(doors[0].pid, SIGKILL);
    waitpid(doors[0].pid, nullptr, 0);
  }
  forgetFakeTime(doors[0].pid);
  const std::string log = slurp(folder + "/door.err");
  const bool trapped = log.find("Zambrel ERROR 70 at line ") != std::string::npos;
  std::printf("stuck: the door waiting for a lock on a stopped server ended with %d after %.1f s; door.err: %s",
              doors[0].status, seconds, log.empty() ? "(none)\n" : log.c_str());
  return doors[0].status == 1 && trapped && seconds < 30 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "stuck") return stuck(argv[2]);
  if (argc < 5) {
    std::fprintf(stderr, "usage: zmbstorm ROUNDS DOORS SEED FOLDER [FOLDER...]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int rounds = std::atoi(argv[1]), doorsPerRound = std::atoi(argv[2]);
  std::mt19937 random(static_cast<unsigned>(std::atoi(argv[3])));
  const std::vector<std::string> folders(argv + 4, argv + argc);
  int lost = 0, malformed = 0, failed = 0, rewrites = 0, signalled = 0;
  for (int round = 1; round <= rounds; ++round) {
    // A fresh table for the round, put in place as the doors put theirs (under their lock, by a
    // rename), so that every client sees the new one and not the last round's.
    const std::string table = folders[0] + "/HISCORE";
    if (std::ifstream(table).fail()) put(table, kFirstTable);
    try {
      const platform::TableFile fresh(table);
      platform::FileLock lock(fresh);
      fresh.replace(kFirstTable);
    } catch (const platform::IoError& e) {
      std::printf("round %d: the fresh table could not be put in place: %s\n", round, e.what());
      ++malformed;
      continue;
    }
    if (std::ifstream(folders[0] + "/PORTS.DEF").fail()) put(folders[0] + "/PORTS.DEF", "COM1=stdio\n");
    std::vector<Door> doors;
    for (int n = 0; n < doorsPerRound; ++n)
      doors.push_back(start(folders[static_cast<std::size_t>(n) % folders.size()], round * 1000 + n,
                            1 + static_cast<int>(random() % 20)));
    // A quarter of the doors are killed or signalled at a random moment of their game's end.
    for (Door& d : doors)
      if (random() % 4 == 0) {
        static constexpr int kSignals[3] = {SIGKILL, SIGTERM, SIGHUP};
        d.signal = kSignals[random() % 3];
      }
    const auto began = Clock::now();
    std::vector<std::pair<int, std::size_t>> plan;  // ms after the start, which door
    for (std::size_t i = 0; i < doors.size(); ++i)
      if (doors[i].signal) plan.emplace_back(static_cast<int>(random() % 400), i);
    std::sort(plan.begin(), plan.end());
    std::size_t next = 0;
    std::size_t ended = 0;
    while (ended < doors.size() && Clock::now() - began < std::chrono::seconds(120)) {
      const int at = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
      while (next < plan.size() && plan[next].first <= at) {
        Door& d = doors[plan[next++].second];
        if (d.status < 0 && d.pid > 0) kill(d.pid, d.signal);
      }
      drain(doors);
      for (Door& d : doors) {
        if (d.status >= 0 || d.pid <= 0) continue;
        int st = 0;
        if (waitpid(d.pid, &st, WNOHANG) == d.pid) {
          d.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          forgetFakeTime(d.pid);
          close(d.fd);
          d.fd = -1;
          ++ended;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (Door& d : doors)
      if (d.status < 0 && d.pid > 0) {
        kill(d.pid, SIGKILL);
        waitpid(d.pid, nullptr, 0);
        d.status = 999;  // hung
      }
    // The table must hold the best ten of the doors that finished unsignalled, and nothing better
    // than the best ten of all.
    std::vector<int> finished, all;
    int failedHere = 0;
    for (const Door& d : doors) {
      all.push_back(d.percent);
      if (d.signal == 0) {
        if (d.status == 0) finished.push_back(d.percent);
        else ++failedHere;
      } else {
        ++signalled;
      }
    }
    const std::vector<int> got = tableValues(folders[0] + "/HISCORE");
    const std::vector<int> low = bestTen(finished), high = bestTen(all);
    int lostHere = 0;
    if (got.empty()) {
      ++malformed;
    } else {
      for (std::size_t i = 0; i < 10; ++i) {
        if (got[i] < low[i]) ++lostHere;
        if (got[i] > high[i]) ++malformed;
      }
      for (int v : got) rewrites += v > 0;
    }
    lost += lostHere;
    failed += failedHere;
    std::printf("round %d: %zu doors, table %s, %d entries lost, %d unsignalled doors failed\n", round, doors.size(),
                got.empty() ? "MISSING OR MALFORMED" : "whole", lostHere, failedHere);
    std::fflush(stdout);
  }
  std::printf("storm: %d rounds of %d doors through %zu folders: %d entries lost, %d tables malformed or missing, "
              "%d unsignalled doors failed, %d doors signalled, %d places filled\n",
              rounds, doorsPerRound, folders.size(), lost, malformed, failed, signalled, rewrites);
  return lost || malformed || failed ? 1 : 0;
}
