// The built door run as root in a folder that an ordinary user (nobody) owns and plants what they
// like in: nothing outside what that user could write is written, and nothing they put there is
// run. Also a caller who floods the line: the door's memory stays small.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "Emulation.h"
#include "FakeTime.h"
#include "GameScript.h"
#include "TempDir.h"
#include "e2e/Terminal.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZMB_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

constexpr uid_t kNobody = 65534;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Gives a name (not what a link points at) to nobody, as if nobody had made it.
void giveToNobody(const std::string& path) { EXPECT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path; }

// The names a folder holds, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The test's folders: root/ is root's alone and holds the files the planted names aim at; door/
// is nobody's, set up as a board's door folder for one DOOR.SYS call on standard input and output.
struct HostileFolder {
  HostileFolder() {
    rootOnly = dir.path() + "/root";
    door = dir.path() + "/door";
    chmod(dir.path().c_str(), 0755);
    mkdir(rootOnly.c_str(), 0755);
    mkdir(door.c_str(), 0755);
    put(rootOnly + "/victim", "root's own file\n");
    chmod((rootOnly + "/victim").c_str(), 0600);  // root's alone, as a shadow file is
    put(rootOnly + "/HISCORE", kFirstTable);  // a table of root's the user would like rewritten
    put(door + "/zmbopen.txt", "Welcome\r\n");
    put(door + "/HISCORE", kFirstTable);
    put(door + "/ZMB.CFG", "Night Owl BBS\r\nSys\r\nOp\r\n" + door + "/DOOR.SYS\r\nNO\r\n");
    std::string drop = "COM1:\r\n2400\r\n";
    for (int n = 3; n <= 20; ++n) drop += (n == 10 ? "Huge Harry" : n == 19 ? "30" : n == 20 ? "NG" : "") + std::string("\r\n");
    put(door + "/DOOR.SYS", drop);
    put(door + "/PORTS.DEF", "COM1=stdio\n");
    for (const auto& name : namesIn(door)) giveToNobody(door + "/" + name);
    giveToNobody(door);
  }
  /// Makes a name in the door folder as nobody would: the test makes it, then gives it to nobody.
  void plantLink(const std::string& name, const std::string& target) const {
    std::filesystem::remove(door + "/" + name);
    ASSERT_EQ(symlink(target.c_str(), (door + "/" + name).c_str()), 0);
    ASSERT_EQ(lchown((door + "/" + name).c_str(), kNobody, kNobody), 0);
  }
  /// A HISCORE that holds too few items: the door fails at the start of the game (error 62).
  void breakTable() const {
    std::filesystem::remove(door + "/HISCORE");
    put(door + "/HISCORE", "\"Nobody\"\r\n");
    giveToNobody(door + "/HISCORE");
  }
  TempDir dir;
  std::string rootOnly, door;
};

struct DoorRun {
  int status = -1;
  std::string caller, stderrText;
};

// Runs the door in the folder as a board without a sysop's screen does (a session of its own, the
// caller on standard input and output), types keys, and collects what the caller and standard
// error got. stderrIsCaller puts standard error on the caller's socket too.
DoorRun runDoor(const std::string& folder, const std::string& keys, bool stderrIsCaller = false,
            const std::vector<std::string>& args = {"ZMB.CFG", "/GP"}) {
  int sv[2], err[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(folder.c_str()) != 0) _exit(126);
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    dup2(stderrIsCaller ? sv[1] : err[1], 2);
    for (const std::string& e : fakeTimeEnv("@2026-12-23 12:00:00")) putenv(strdup(e.c_str()));
    if (libfaketime().empty()) unsetenv("LD_PRELOAD");
    std::vector<char*> argv{const_cast<char*>(ZMB_DOOR_BIN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZMB_DOOR_BIN, argv.data());
    _exit(127);
  }
  close(sv[1]);
  close(err[1]);
  DoorRun run;
  if (pid < 0) {  // no door started: nothing to wait for or end
    close(sv[0]);
    close(err[0]);
    return run;
  }
  [[maybe_unused]] auto w = write(sv[0], keys.data(), keys.size());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool callerOpen = true, errOpen = true;
  while ((callerOpen || errOpen) && std::chrono::steady_clock::now() < end) {
    pollfd p[2] = {{callerOpen ? sv[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (poll(p, 2, 100) <= 0) continue;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n <= 0) {
        (i == 0 ? callerOpen : errOpen) = false;
      } else {
        (i == 0 ? run.caller : run.stderrText).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int st = 0;
  if (waitpid(pid, &st, WNOHANG) != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
  forgetFakeTime(pid);
  close(sv[0]);
  close(err[0]);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return run;
}

}  // namespace

TEST(HostileFolder, PlantedNames_NeverMakeARootDoorWriteOutsideTheUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the door is run as root in a folder an ordinary user owns";
  const std::string win = winningGame(12 * 3600, 20);
  struct Case {
    const char* name;
    std::function<void(const HostileFolder&)> plant;
    std::string keys;
    std::function<void(const HostileFolder&, const DoorRun&)> check;
  };
  const std::vector<Case> cases = {
      {"door.err a link to a file of root's, the error line on standard error",
       [](const HostileFolder& f) {
         f.breakTable();
         f.plantLink("door.err", f.rootOnly + "/victim");
       },
       "\r",
       [](const HostileFolder& f, const DoorRun& run) {
         EXPECT_NE(run.stderrText.find("Zambrel ERROR 62"), std::string::npos) << run.stderrText;
         struct stat st{};
         ASSERT_EQ(lstat((f.door + "/door.err").c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));  // left as planted: standard error had the line
       }},
      {"door.err a dangling link, standard error the caller's: a fresh door.err",
       [](const HostileFolder& f) {
         f.breakTable();
         f.plantLink("door.err", f.rootOnly + "/made-by-root");
       },
       "\r",
       [](const HostileFolder& f, const DoorRun&) {
         struct stat st{};
         ASSERT_EQ(lstat((f.door + "/door.err").c_str(), &st), 0);
         EXPECT_TRUE(S_ISREG(st.st_mode));
         EXPECT_NE(slurp(f.door + "/door.err").find("Zambrel ERROR 62"), std::string::npos);
       }},
      {"door.err a hard link to a file of root's",
       [](const HostileFolder& f) {
         f.breakTable();
         ASSERT_EQ(link((f.rootOnly + "/victim").c_str(), (f.door + "/door.err").c_str()), 0);
       },
       "\r",
       [](const HostileFolder&, const DoorRun& run) {
         EXPECT_NE(run.stderrText.find("Zambrel ERROR 62"), std::string::npos) << run.stderrText;
       }},
      {"HISCORE a link through a folder link of the user's into root's folder",
       [](const HostileFolder& f) {
         f.plantLink("d", f.rootOnly);
         f.plantLink("HISCORE", "d/HISCORE");
       },
       win,
       [](const HostileFolder& f, const DoorRun& run) {
         EXPECT_EQ(run.status, 1);
         EXPECT_NE(slurp(f.door + "/door.err").find("Zambrel ERROR 70"), std::string::npos);
       }},
      {"HISCORE a link to root's table",
       [](const HostileFolder& f) { f.plantLink("HISCORE", f.rootOnly + "/HISCORE"); },
       win,
       [](const HostileFolder& f, const DoorRun& run) {
         EXPECT_EQ(run.status, 1);
         EXPECT_NE(slurp(f.door + "/door.err").find("Zambrel ERROR 70"), std::string::npos);
       }},
      {"HISCORE a hard link to root's table",
       [](const HostileFolder& f) {
         std::filesystem::remove(f.door + "/HISCORE");
         ASSERT_EQ(link((f.rootOnly + "/HISCORE").c_str(), (f.door + "/HISCORE").c_str()), 0);
       },
       win,
       [](const HostileFolder& f, const DoorRun& run) {
         EXPECT_EQ(run.status, 1);
         EXPECT_NE(slurp(f.door + "/door.err").find("Zambrel ERROR 70"), std::string::npos);
       }},
      {"the lock file and a temporary's name links into root's folder",
       [](const HostileFolder& f) {
         f.plantLink("HISCORE.zmblock", f.rootOnly + "/victim");
         for (const char* six : {"AAAAAA", "aaaaaa"})
           f.plantLink(std::string("HISCORE.") + six + ".zmbnew", f.rootOnly + "/victim");
       },
       win,
       [](const HostileFolder& f, const DoorRun& run) {
         EXPECT_EQ(run.status, 1);
         EXPECT_NE(slurp(f.door + "/door.err").find("Zambrel ERROR 70"), std::string::npos);
       }},
      {"zmbopen.txt a link to a file of root's alone: never shown to the caller",
       [](const HostileFolder& f) { f.plantLink("zmbopen.txt", f.rootOnly + "/victim"); },
       "\r",
       [](const HostileFolder&, const DoorRun& run) { EXPECT_EQ(run.caller.find("root's own file"), std::string::npos); }},
      {"zmbopen.txt the user's link to a file of root's that anyone may read: shown",
       [](const HostileFolder& f) {
         put(f.rootOnly + "/welcome", "Root's public welcome\r\n");
         f.plantLink("zmbopen.txt", f.rootOnly + "/welcome");
       },
       "\r",
       [](const HostileFolder&, const DoorRun& run) {
         EXPECT_NE(run.caller.find("Root's public welcome"), std::string::npos) << run.caller;
       }},
      {"the user's own link to the user's own table: the winner is entered there",
       [](const HostileFolder& f) {
         mkdir((f.door + "/mine").c_str(), 0755);
         put(f.door + "/mine/table", kFirstTable);
         giveToNobody(f.door + "/mine");
         giveToNobody(f.door + "/mine/table");
         f.plantLink("HISCORE", "mine/table");
       },
       win,
       [](const HostileFolder& f, const DoorRun& run) {
         EXPECT_EQ(run.status, 0) << run.caller.substr(run.caller.size() > 600 ? run.caller.size() - 600 : 0);
         EXPECT_NE(slurp(f.door + "/mine/table").find("Huge Harry"), std::string::npos);
         struct stat st{};
         ASSERT_EQ(stat((f.door + "/mine/table").c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, kNobody);  // the rewrite keeps the table the user's
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostileFolder f;
    c.plant(f);
    const bool stderrIsCaller = std::string(c.name).find("standard error the caller's") != std::string::npos;
    const DoorRun run = runDoor(f.door, c.keys, stderrIsCaller);
    EXPECT_EQ(slurp(f.rootOnly + "/victim"), "root's own file\n");
    EXPECT_EQ(slurp(f.rootOnly + "/HISCORE"), kFirstTable);
    auto names = namesIn(f.rootOnly);
    names.erase(std::remove(names.begin(), names.end(), "welcome"), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"HISCORE", "victim"}));
    c.check(f, run);
  }
}

TEST(HostileFolder, AConsoleModulePlantedBesideTheDoor_IsNotLoaded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the door is run as root beside a module an ordinary user put there";
  // Copies of the built door: in a folder of nobody's, and in a sticky folder anyone may write;
  // beside each, a module of nobody's that would leave a mark if it ran.
  for (const mode_t folderMode : {mode_t{0755}, mode_t{01777}}) {
    SCOPED_TRACE(folderMode);
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string bin = dir.path() + "/bin", mark = dir.path() + "/ran";
    mkdir(bin.c_str(), folderMode);
    chmod(bin.c_str(), folderMode);
    std::filesystem::copy_file(ZMB_DOOR_BIN, bin + "/zmbdoor");
    std::filesystem::copy_file(ZMB_PLANTED_MODULE, bin + "/zmbcurses.so");
    ASSERT_EQ(lchown((bin + "/zmbcurses.so").c_str(), kNobody, kNobody), 0);
    if (folderMode == 0755) {
      ASSERT_EQ(chown(bin.c_str(), kNobody, kNobody), 0);
    }
    put(dir.path() + "/HISCORE", kFirstTable);
    put(dir.path() + "/zmbopen.txt", "Welcome\r\n");
    Terminal::Options o;
    o.argv = {bin + "/zmbdoor", "LOCAL"};
    o.cwd = dir.path();
    o.env = {"ZMB_PLANTED_MARK=" + mark};
    Terminal t(o);
    EXPECT_TRUE(t.waitForBytes("cannot be drawn", 5000)) << t.bytes();
    t.waitExit(5000);
    EXPECT_FALSE(std::filesystem::exists(mark));
  }
}

TEST(HostileFolder, AFloodingCaller_LeavesTheDoorsMemorySmall_InEveryCharacterSet) {
#if defined(__SANITIZE_ADDRESS__) || defined(ZMB_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine make a door's peak no measure of what it holds";
#endif
  if (!emulator().empty()) GTEST_SKIP() << "under " << emulator() << " the peak memory is the emulator's, not the door's";
  for (const char* charset : {"auto", "utf-8", "cp437"}) {
    SCOPED_TRACE(charset);
    TempDir dir;
    put(dir.path() + "/HISCORE", kFirstTable);
    put(dir.path() + "/zmbopen.txt", "Welcome\r\n");
    put(dir.path() + "/ZMB.CFG", "Night Owl BBS\r\nSys\r\nOp\r\n" + dir.path() + "/DOOR.SYS\r\nNO\r\n");
    std::string drop = "COM1:\r\n2400\r\n";
    for (int n = 3; n <= 20; ++n) drop += (n == 10 ? "Huge Harry" : n == 19 ? "30" : n == 20 ? "GR" : "") + std::string("\r\n");
    put(dir.path() + "/DOOR.SYS", drop);
    put(dir.path() + "/PORTS.DEF", std::string("COM1=stdio\nCHARSET=") + charset + "\n");
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      dup2(sv[1], 0);
      dup2(sv[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl(ZMB_DOOR_BIN, ZMB_DOOR_BIN, "ZMB.CFG", "/GP", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0) << "fork failed";
    close(sv[1]);
    // The caller reads everything the door sends and writes keys as fast as the line takes them.
    std::atomic<bool> stop{false};
    std::thread reader([&] {
      char buf[65536];
      while (!stop) {
        pollfd p{sv[0], POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read(sv[0], buf, sizeof buf) <= 0) break;
      }
    });
    const std::string keys(65536, 'a');
    fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    long long sent = 0;
    while (std::chrono::steady_clock::now() < end) {
      const ssize_t n = write(sv[0], keys.data(), keys.size());
      if (n > 0) sent += n;
      else std::this_thread::yield();
    }
    const std::string status = slurp("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmHWM:");
    ASSERT_NE(at, std::string::npos);
    const long peakKiB = std::stol(status.substr(at + 6));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    stop = true;
    reader.join();
    close(sv[0]);
    EXPECT_GT(sent, 1 << 20);  // a flood, not a trickle
    EXPECT_LT(peakKiB, 8 * 1024) << "peak " << peakKiB << " KiB after " << sent << " bytes";
  }
}
