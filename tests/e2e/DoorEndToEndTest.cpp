// The built programs under a pseudo-terminal, read as the sysop's terminal shows them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Emulation.h"
#include "FakeTime.h"
#include "GameScript.h"
#include "TempDir.h"
#include "e2e/Terminal.h"
#include "platform/Files.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void installDist(const TempDir& dir) {
  for (const char* f : {"HISCORE", "zmbopen.txt"})
    std::filesystem::copy_file(std::string(ZMB_SOURCE_DIR) + "/dist/" + f, dir.path() + "/" + f);
}

Terminal::Options doorOptions(const TempDir& dir, std::vector<std::string> args, std::vector<std::string> env = {}) {
  Terminal::Options o;
  o.argv = {ZMB_DOOR_BIN};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.cwd = dir.path();
  o.env = std::move(env);
  return o;
}

void writeDoorSys(const TempDir& dir, const std::string& port, const std::string& colour,
                  const std::string& minutes = "30") {
  dir.write("ZMB.CFG", "Night Owl BBS\r\nSys\r\nOp\r\n" + dir.path() + "/DOOR.SYS\r\nNO\r\n");
  std::string drop = port + "\r\n2400\r\n";
  for (int n = 3; n <= 20; ++n)
    drop += (n == 10 ? "Huge Harry" : n == 19 ? minutes : n == 20 ? colour : "") + std::string("\r\n");
  dir.write("DOOR.SYS", drop);
}

// A remote call under DOOR.SYS with the caller on the far end of a pseudo-terminal pair.
struct RemoteCall {
  explicit RemoteCall(const std::string& colour, const std::string& minutes = "30") {
    installDist(dir);
    writeDoorSys(dir, "COM1:", colour, minutes);
    dir.write("PORTS.DEF", "COM1=" + caller.device() + "\nCONSOLE=on\n");  // the sysop watches here
  }
  Terminal::Options options(std::vector<std::string> env = {}) const { return doorOptions(dir, {"ZMB.CFG", "/GP"}, env); }
  TempDir dir;
  CallerPty caller;
};


// A remote call under DOOR.SYS whose caller is the far end of a socket pair, handed to the door
// as its standard input and output or as an inherited descriptor.
struct SocketCall {
  SocketCall(const std::string& port, const std::string& colour, const std::string& portsLine) {
    installDist(dir);
    writeDoorSys(dir, port, colour);
    dir.write("PORTS.DEF", portsLine + "\n");
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) sv[0] = sv[1] = -1;
  }
  ~SocketCall() { hangUp(); }
  /// The door's end, to hand over; the test closes its copy once the door runs.
  int doorEnd() const { return sv[1]; }
  void doorStarted() {
    close(sv[1]);
    sv[1] = -1;
  }
  bool readUntil(const std::string& text) { return readSocketUntil(sv[0], got, text); }
  void send(const std::string& bytes) { ASSERT_EQ(write(sv[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void hangUp() {
    for (int& fd : sv)
      if (fd >= 0) close(fd), fd = -1;
  }
  TempDir dir;
  int sv[2] = {-1, -1};
  std::string got;
};

// A headless node of a shared door folder: its own ZMB.CFG and DOOR.SYS, the caller on
// standard input and output, the clock started at 12:00:00 so that its game can be won on purpose.
struct Node {
  pid_t pid = -1;
  int fd = -1;
  std::string got;

  bool readUntil(const std::string& text) { return readSocketUntil(fd, got, text); }
  void send(const std::string& bytes) {
    [[maybe_unused]] auto r = write(fd, bytes.data(), bytes.size());
  }
  /// Sends the door a signal; nothing where it was never started (no pid of 0 or below is signalled).
  void signal(int sig) const {
    if (pid > 0) kill(pid, sig);
  }
  /// Types the game up to the result screen's pause, winning the given number of tries.
  void playToTheResult(int wins) { send(winningGame(12 * 3600, wins).substr(0, 1 + 20 * 3)); }
  int wait() {
    int st = 0;
    waitpid(pid, &st, 0);
    forgetFakeTime(pid);
    close(fd);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};


const std::string kResultPause = "PERCENTAGE!\r\n\r\n\r\n-- PRESS *ENTER* TO CONTINUE --";

// Starts the built door as a board with no sysop terminal does: a session of its own, the caller
// on standard input and output (the door's end of a socket pair), its clock from libfaketime.
Node startHeadless(const TempDir& dir, const std::vector<std::string>& args, const std::string& fakeTime,
                   int socketBuffer = 0, const std::vector<std::string>& env = {}) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return {};
  if (socketBuffer > 0) {
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &socketBuffer, sizeof socketBuffer);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &socketBuffer, sizeof socketBuffer);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no terminal: the node runs headless
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
    if (!fakeTime.empty())
      for (const std::string& e : fakeTimeEnv(fakeTime)) putenv(strdup(e.c_str()));
    for (const std::string& e : env) {
      // A library to preload goes beside libfaketime.
      const char* preload = getenv("LD_PRELOAD");
      if (e.rfind("LD_PRELOAD=", 0) == 0 && preload && *preload)
        setenv("LD_PRELOAD", (std::string(preload) + ":" + e.substr(11)).c_str(), 1);
      else
        putenv(strdup(e.c_str()));
    }
    std::vector<char*> argv{const_cast<char*>(ZMB_DOOR_BIN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZMB_DOOR_BIN, argv.data());
    _exit(127);
  }
  close(sv[1]);
  return Node{pid, sv[0], {}};
}

// A remote call under DOOR.SYS in a folder of its own: the game's files, the drop file on the given
// port in the given colours, PORTS.DEF as given; the door then started headless in it.
Node headlessCall(const TempDir& dir, const std::string& port, const std::string& colour, const std::string& portsFile,
                  const std::vector<std::string>& args = {"ZMB.CFG", "/GP"}, const std::string& fakeTime = "",
                  int socketBuffer = 0) {
  installDist(dir);
  writeDoorSys(dir, port, colour);
  dir.write("PORTS.DEF", portsFile);
  return startHeadless(dir, args, fakeTime, socketBuffer);
}

Node startNode(const TempDir& dir, int n, const std::vector<std::string>& env = {}) {
  if (!dir.exists("PORTS.DEF")) dir.write("PORTS.DEF", "COM1=stdio\n");  // never rewritten under a running node
  const std::string cfg = "NODE" + std::to_string(n) + ".CFG", drop = "DOOR" + std::to_string(n) + ".SYS";
  dir.write(cfg, "Night Owl BBS\r\nSys\r\nOp\r\n" + drop + "\r\nNO\r\n");
  std::string lines = "COM1:\r\n2400\r\n";
  for (int k = 3; k <= 20; ++k)
    lines += (k == 10 ? "Node " + std::to_string(n) : k == 19 ? "60" : k == 20 ? "NG" : "") + std::string("\r\n");
  dir.write(drop, lines);
  return startHeadless(dir, {cfg, "/GP"}, "@2026-12-23 12:00:00", 0, env);
}

}  // namespace

TEST(EndToEnd, EmptyCommandLine_SaysInvalidAndEnds) {
  TempDir dir;
  Terminal t(doorOptions(dir, {}));
  EXPECT_EQ(t.waitExit(), 1);
  EXPECT_NE(t.screen().find("Invalid comand line parameters."), std::string::npos);
}

TEST(EndToEnd, MissingFiles_ShowTheTrapAndLogIt_TwiceOverTwoRuns) {
  TempDir dir;
  for (int run = 1; run <= 2; ++run) {
    Terminal t(doorOptions(dir, {"LOCAL"}));
    EXPECT_TRUE(t.waitFor("Please Wait")) << t.screen();
    EXPECT_EQ(t.waitExit(), 1);
    const std::string s = t.screen();
    EXPECT_NE(s.find("File not found"), std::string::npos) << s;
    EXPECT_NE(s.find("Error  53 in line "), std::string::npos) << s;
    EXPECT_NE(s.find("\u00AB Closing the Zambrel Door and Returning to DOS"), std::string::npos) << s;
  }
  const std::string log = slurp(dir.path() + "/door.err");
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_EQ(log.rfind("Zambrel ERROR 53 at line ", 0), 0u);
}

TEST(EndToEnd, LocalGame_PlaysToTheEnd_WithStatusLinesAndKeys) {
  TempDir dir;
  installDist(dir);
  Terminal t(doorOptions(dir, {"LOCAL"}));
  ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << t.screen();
  EXPECT_NE(t.screen().find("Z  A  M  B  R  E  L"), std::string::npos);
  t.send("\r");
  ASSERT_TRUE(t.waitFor("Your Choice:")) << t.screen();
  EXPECT_EQ(t.row(24).substr(0, 5), "SysOp");
  EXPECT_EQ(t.row(25).substr(1, 16), "[F1]-Drop to DOS");
  for (int col : {1, 40, 79}) {
    EXPECT_EQ(t.foregroundAt(24, col), 14) << col;
    EXPECT_EQ(t.backgroundAt(24, col), 1) << col;
  }
  const std::string minutes = t.row(24).substr(75);
  t.send(term::kF5);
  ASSERT_TRUE(t.waitFor("[Local]          100")) << t.screen();
  EXPECT_EQ(t.foregroundAt(24, 76), 1);
  EXPECT_EQ(t.backgroundAt(24, 76), 15);
  t.send(term::kUp);
  // Twenty tries typed ahead in one answer, every pause answered by the type-ahead too.
  std::string all;
  for (int i = 0; i < 20; ++i) all += i ? ";p;" : "p;";
  t.send(all + "\r");
  ASSERT_TRUE(t.waitFor("AND THE WINNER IS...", 10000)) << t.screen();
  EXPECT_EQ(t.row(24).substr(0, 5), "SysOp");
  t.send("\r");
  ASSERT_TRUE(t.waitFor("OVERALL STATISTICS")) << t.screen();
  EXPECT_NE(t.screen().find("GUESSES USED: 20"), std::string::npos);
  t.send("\r");
  ASSERT_TRUE(t.waitFor("Would you like to see the high scores? (Y/N)")) << t.screen();
  t.send("y\r");
  ASSERT_TRUE(t.waitFor("In FIRST place is")) << t.screen();
  t.send("\r");
  ASSERT_TRUE(t.waitFor("Thank you for playing, SysOp!")) << t.screen();
  t.send("\r");
  EXPECT_EQ(t.waitExit(), 0);
  EXPECT_NE(t.screen().find("Closing the Zambrel Door and Returning to DOS"), std::string::npos);
}

TEST(EndToEnd, DropToDos_RunsTheShellUnderItsBanner_AndComesBack_HoweverTheShellEnds) {
  std::vector<std::string> shells = {"/bin/sh"};
  if (access("/bin/bash", X_OK) == 0) shells.push_back("/bin/bash");
  for (const std::string& shell : shells) {
    // Left as the banner says, and killed by a signal (the terminal's foreground is its own then).
    for (const char* leave : {"EXIT\r", "kill -9 $$\r"}) {
      TempDir dir;
      installDist(dir);
      Terminal t(doorOptions(dir, {"LOCAL"}, {"SHELL=" + shell, "HOME=" + dir.path()}));
      ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << t.screen();
      t.send(term::kF1);
      ASSERT_TRUE(t.waitFor("Type EXIT to return to Zambrel")) << shell << t.screen();
      t.send("echo shell-$((6*7))\r");
      ASSERT_TRUE(t.waitFor("shell-42")) << t.screen();
      t.send(leave);
      ASSERT_TRUE(t.waitFor("Sysop has returned from DOS, Press [enter] to continue...")) << shell << leave << t.screen();
      EXPECT_EQ(t.row(25).substr(1, 16), "[F1]-Drop to DOS");
      t.send("\r");  // the door reads its terminal again: it was not stopped in the background
      ASSERT_TRUE(t.waitFor("Your Choice:")) << shell << leave << t.screen();
      t.send(term::kF10);
      EXPECT_EQ(t.waitExit(), 0);
      EXPECT_NE(t.screen().find("Closing the Zambrel Door and Returning to DOS"), std::string::npos) << t.screen();
    }
  }
}

TEST(EndToEnd, Inactivity_EndsTheCallAfterFiveMinutes_UnderAFastClockAcrossMidnight) {
  if (libfaketime().empty()) GTEST_SKIP() << "libfaketime is not installed";
  TempDir dir;
  installDist(dir);
  Terminal t(doorOptions(dir, {"LOCAL"}, fakeTimeEnv("@2026-12-23 23:58:00 x60")));
  ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << t.screen();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(t.waitFor("No input in 5 minutes!  Returning to DOS", 30000)) << t.screen();
  EXPECT_EQ(t.waitExit(), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 3.0);   // 300 door seconds at sixty times the speed: five real seconds
  EXPECT_LT(seconds, 15.0);
}

TEST(EndToEnd, RemoteGame_OnAModemLine_MirrorsToTheCaller_AndSurvivesAHangUp) {
  RemoteCall call("GR");
  CallerPty& caller = call.caller;
  Terminal t(call.options());
  ASSERT_TRUE(caller.waitFor("Press \x1b[1;32;40m[ENTER]\x1b[1;37;40m to continue...")) << caller.received();
  EXPECT_NE(caller.received().find("\x1b[1;35;40m              Brought to you by: \x1b[1;31;40mNight Owl BBS\r\n"),
            std::string::npos);
  ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << t.screen();
  caller.send("\r");
  ASSERT_TRUE(caller.waitFor("Your Choice:")) << caller.received();
  ASSERT_TRUE(t.waitFor("[2400]")) << t.screen();
  EXPECT_EQ(t.row(24).substr(0, 10), "Huge Harry");
  caller.send("x\b");
  ASSERT_TRUE(caller.waitFor("x\b \b"));
  // A chat typed from both ends: the caller in bright red, the sysop in bright blue.
  t.send(term::kF9);
  ASSERT_TRUE(caller.waitFor("Sysop CHAT has been activated...")) << caller.received();
  ASSERT_TRUE(t.waitFor("Sysop - press ESC to exit Chat Mode.")) << t.screen();
  caller.send("hi");
  ASSERT_TRUE(caller.waitFor("\x1b[1;31;40mh\x1b[1;31;40mi"));
  ASSERT_TRUE(t.waitFor("hi")) << t.screen();
  t.send("yo");
  ASSERT_TRUE(caller.waitFor("\x1b[1;34;40my\x1b[1;34;40mo")) << caller.received();
  t.send(term::kEsc);
  ASSERT_TRUE(caller.waitFor("Sysop CHAT has been Deactivated.  Press <ENTER> to continue...")) << caller.received();
  caller.hangUp();
  EXPECT_TRUE(t.waitFor("Carrier Dropped - Returning to Night Owl BBS")) << t.screen();
  EXPECT_EQ(t.waitExit(), 0);
}

TEST(EndToEnd, RemoteGame_OnStandardInputAndOutput_PlainText) {
  SocketCall call("COM1:", "NG", "COM1=stdio\nCONSOLE=on");
  auto o = doorOptions(call.dir, {"ZMB.CFG", "/GP"});
  o.stdioFd = call.doorEnd();
  Terminal t(o);
  call.doorStarted();
  ASSERT_TRUE(call.readUntil("Press [ENTER] to continue...")) << call.got;
  EXPECT_EQ(call.got.find('\x1b', call.got.find("Brought to you by")), std::string::npos);  // plain: no escapes after the opening text
  ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << t.screen();  // the sysop sees it too
  t.send(term::kF10);
  ASSERT_TRUE(call.readUntil("Sysop has requested that you return to Night Owl BBS")) << call.got;
  EXPECT_EQ(t.waitExit(), 0);
}

TEST(EndToEnd, RemoteGame_OnAnInheritedTelnetSocket) {
  SocketCall call("COM2:", "GR", "COM2=telnet:5\nCONSOLE=on");
  auto o = doorOptions(call.dir, {"ZMB.CFG", "/GP"});
  o.inheritFd = call.doorEnd();
  Terminal t(o);
  call.doorStarted();
  ASSERT_TRUE(call.readUntil("to continue...")) << call.got;
  EXPECT_EQ(call.got.rfind("\xff\xfb\x01\xff\xfb\x03", 0), 0u);  // the door offers to echo and to go character at a time
  // The caller's terminal agrees, then presses Enter as telnet sends it: CR NUL.
  call.send(std::string("\xff\xfd\x01\xff\xfd\x03\r\0", 8));
  ASSERT_TRUE(call.readUntil("Your Choice:")) << call.got;
  call.hangUp();  // the caller hangs up
  EXPECT_TRUE(t.waitFor("Carrier Dropped - Returning to Night Owl BBS")) << t.screen();
  EXPECT_EQ(t.waitExit(), 0);
}

TEST(EndToEnd, MissingDropFile_FailsBeforeThePortOpens) {
  TempDir dir;
  CallerPty caller;
  dir.write("ZMB.CFG", "Night Owl BBS\r\nSys\r\nOp\r\n" + dir.path() + "/NOPE.SYS\r\nNO\r\n");
  dir.write("PORTS.DEF", "COM1=" + caller.device() + "\nCONSOLE=on\n");
  Terminal t(doorOptions(dir, {"ZMB.CFG", "/GP"}));
  EXPECT_EQ(t.waitExit(), 1);
  EXPECT_NE(t.screen().find("File not found"), std::string::npos) << t.screen();
  EXPECT_FALSE(caller.waitFor("File", 200));
}

TEST(EndToEnd, Sigterm_EndsTheDoorThroughItsWayOut) {
  TempDir dir;
  installDist(dir);
  Terminal t(doorOptions(dir, {"LOCAL"}));
  ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << t.screen();
  kill(t.pid(), SIGTERM);
  EXPECT_EQ(t.waitExit(), 0);
}

TEST(EndToEnd, TimeLimit_EndsACallThatCrossesMidnight_AtTheNextLineEnd) {
  if (libfaketime().empty()) GTEST_SKIP() << "libfaketime is not installed";
  RemoteCall call("NG", "2");  // two minutes left: the door allows one
  CallerPty& caller = call.caller;
  Terminal t(call.options(fakeTimeEnv("@2026-12-23 23:59:40 x20")));
  ASSERT_TRUE(caller.waitFor("Press [ENTER] to continue...")) << caller.received();
  // A door second is 50 ms here: under an emulator the start can take more than one, and the
  // first line end then finds less than a whole minute left, which is no warning of its own.
  if (emulator().empty()) {
    EXPECT_NE(caller.received().find("** You have 1 minutes remaining! **\n\a"), std::string::npos);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // 70 door seconds: past 00:00:40
  caller.send("\r");
  EXPECT_TRUE(caller.waitFor("TIME LIMIT EXCEEDED!\r")) << caller.received();
  EXPECT_EQ(t.waitExit(), 0);
  EXPECT_NE(t.screen().find("TIME LIMIT EXCEEDED!"), std::string::npos) << t.screen();
}

TEST(EndToEnd, SummerTime_StartingWhileTheCallerThinks_EndsNoLimit) {
  if (libfaketime().empty()) GTEST_SKIP() << "libfaketime is not installed";
  if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/London")) GTEST_SKIP() << "tzdata is not installed";
  // London's clocks go from 01:00 to 02:00 on 2027-03-28, ten door seconds after the call starts.
  RemoteCall call("NG", "10");
  CallerPty& caller = call.caller;
  auto env = fakeTimeEnv("@2027-03-28 00:59:50 x20");
  env.push_back("TZ=Europe/London");
  Terminal t(call.options(env));
  ASSERT_TRUE(caller.waitFor("Press [ENTER] to continue...")) << caller.received();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // 40 door seconds: past the change
  caller.send("\r");
  EXPECT_TRUE(caller.waitFor("Your Choice:")) << caller.received();
  EXPECT_EQ(caller.received().find("No input"), std::string::npos) << caller.received();
  EXPECT_EQ(caller.received().find("TIME LIMIT"), std::string::npos) << caller.received();
  caller.hangUp();
  EXPECT_EQ(t.waitExit(), 0);
}

TEST(EndToEnd, CallerHangsUpAtLineAfterLine_TheDoorEndsAndHiscoreIsWhole) {
  const std::string original = slurp(std::string(ZMB_SOURCE_DIR) + "/dist/HISCORE");
  for (int hangUpAt = 1; hangUpAt < 600; hangUpAt += 37) {
    RemoteCall call("GR");
    Terminal t(call.options());
    // Any twenty throws will do: the whole game is typed ahead, every answer at once.
    call.caller.send(winningGame(0, 0));
    call.caller.waitForLineEnds(static_cast<std::size_t>(hangUpAt), 3000);
    call.caller.hangUp();
    EXPECT_EQ(t.waitExit(), 0) << hangUpAt;
    // The door either ended with the carrier message or had already finished the game.
    const std::string screen = t.screen();
    EXPECT_TRUE(screen.find("Carrier Dropped - Returning to Night Owl BBS") != std::string::npos ||
                screen.find(".....Please Wait.....") != std::string::npos)
        << hangUpAt << screen;
    const std::string table = slurp(call.dir.path() + "/HISCORE");
    door::game::HighScoreTable parsed;
    EXPECT_TRUE(door::game::parseHighScores(table, parsed)) << hangUpAt;
    EXPECT_TRUE(table == original || table.find("\"Huge Harry\"") != std::string::npos) << hangUpAt;
    for (const auto& e : std::filesystem::directory_iterator(call.dir.path())) {
      const std::string name = e.path().filename().string();  // no temporary file left; the lock file may stay
      EXPECT_TRUE(name.rfind("HISCORE.", 0) == std::string::npos || name == "HISCORE.zmblock") << hangUpAt << name;
    }
    EXPECT_FALSE(call.dir.exists("door.err")) << hangUpAt;
  }
}

TEST(EndToEnd, SixteenNodesFinishingWinningGamesAtOnce_AllKeepTheirEntries) {
  if (libfaketime().empty()) GTEST_SKIP() << "libfaketime is not installed";
  // Node n wins 4 + n tries, and all sixteen reach the statistics (and the update) together.
  TempDir dir;
  installDist(dir);
  const int kNodes = 16;
  std::vector<Node> nodes;
  for (int n = 0; n < kNodes; ++n) nodes.push_back(startNode(dir, n));
  for (int n = 0; n < kNodes; ++n) nodes[static_cast<std::size_t>(n)].playToTheResult(4 + n);
  for (auto& node : nodes) ASSERT_TRUE(node.readUntil(kResultPause)) << node.got;
  for (auto& node : nodes) node.send("\r");  // all sixteen enter the table at once
  for (auto& node : nodes) node.send("\rn\r\r");
  for (auto& node : nodes) {
    EXPECT_TRUE(node.readUntil(".....Please Wait.....")) << node.got.substr(node.got.size() > 400 ? node.got.size() - 400 : 0);
    EXPECT_EQ(node.wait(), 0);
  }
  door::game::HighScoreTable t;
  ASSERT_TRUE(door::game::parseHighScores(slurp(dir.path() + "/HISCORE"), t));
  for (int k = 0; k < 10; ++k) {
    const int n = kNodes - 1 - k;  // the ten best: nodes 15 down to 6
    EXPECT_EQ(t[static_cast<std::size_t>(k)].name, "Node " + std::to_string(n)) << k;
    EXPECT_EQ(door::game::entryValue(t[static_cast<std::size_t>(k)].percentText), 5 * (4 + n)) << k;
  }
}

TEST(EndToEnd, DoorKilledDuringItsRewrite_LeavesTheTableOldOrNewAndWhole) {
  if (libfaketime().empty()) GTEST_SKIP() << "libfaketime is not installed";
  TempDir dir;
  installDist(dir);
  const std::string original = slurp(dir.path() + "/HISCORE");
  for (int round = 0; round < 30; ++round) {
    Node node = startNode(dir, round);
    node.playToTheResult(15);
    ASSERT_TRUE(node.readUntil(kResultPause)) << node.got;
    node.send("\r");  // the statistics screen, and the rewrite, begin now
    std::this_thread::sleep_for(std::chrono::microseconds(round * 100));
    node.signal(SIGKILL);
    node.wait();
    const std::string table = slurp(dir.path() + "/HISCORE");
    door::game::HighScoreTable t;
    ASSERT_TRUE(door::game::parseHighScores(table, t)) << round;
    EXPECT_TRUE(table == original || t[0].name == "Node " + std::to_string(round)) << round << "\n" << table;
    std::filesystem::copy_file(std::string(ZMB_SOURCE_DIR) + "/dist/HISCORE", dir.path() + "/HISCORE",
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The next node to enter the table clears away what killed nodes left half written.
  Node last = startNode(dir, 99);
  last.playToTheResult(20);
  ASSERT_TRUE(last.readUntil(kResultPause)) << last.got;
  last.send("\r\rn\r\r");
  EXPECT_TRUE(last.readUntil(".....Please Wait....."));
  EXPECT_EQ(last.wait(), 0);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename() != "HISCORE.zmblock") {  // the lock file stays, for the next winner
      EXPECT_EQ(e.path().filename().string().find("HISCORE."), std::string::npos) << e.path();
    }
}

TEST(EndToEnd, WhatAFileServerAnswersTheTablesRewrite_IsTriedAgainOrEndsAtOnceWithAClearError) {
  if (libfaketime().empty()) GTEST_SKIP() << "libfaketime is not installed";
  struct Case {
    const char* fault;
    int tokens;  // faults given before the calls go through; -1 for every time
    int status;
    const char* logged;  // door.err's line, or nullptr for none (and the winner in the table)
  };
  const Case cases[] = {
      {"lock:ENOLCK", -1, 1, "Zambrel ERROR 70 at line "},  // a server that keeps no locks
      {"lock:ESTALE", 2, 0, nullptr},                       // the lock file replaced: opened again
      {"lock:ESTALE", -1, 1, "Zambrel ERROR 57 at line "},  // stale however often it is opened
      {"open:ESTALE", 3, 0, nullptr},                       // the table replaced as it was opened
      {"write-open:ESTALE", 2, 0, nullptr},                 // ... as it was opened to be rewritten
      {"open:ESTALE", -1, 1, "Zambrel ERROR 57 at line "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " x" + std::to_string(c.tokens));
    TempDir dir;
    installDist(dir);
    const std::string original = slurp(dir.path() + "/HISCORE");
    std::vector<std::string> env{std::string("LD_PRELOAD=") + ZMB_FS_FAULTS_LIB, std::string("ZMB_FS_FAULT=") + c.fault};
    if (c.tokens >= 0) {
      dir.write("tokens", std::string(static_cast<std::size_t>(c.tokens), 'x'));
      env.push_back("ZMB_FS_FAULT_TOKENS=" + dir.path() + "/tokens");
    }
    const auto began = std::chrono::steady_clock::now();
    Node node = startNode(dir, 7, env);
    node.send(winningGame(12 * 3600, 18, false));  // the whole game typed ahead
    node.readUntil("never said");                  // all the door says, to its end
    const int status = node.wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(status, c.status);
    const std::string log = dir.exists("door.err") ? slurp(dir.path() + "/door.err") : "";
    door::game::HighScoreTable t;
    ASSERT_TRUE(door::game::parseHighScores(slurp(dir.path() + "/HISCORE"), t));
    if (c.logged) {
      EXPECT_EQ(log.rfind(c.logged, 0), 0u) << log;
      EXPECT_EQ(slurp(dir.path() + "/HISCORE"), original);
      EXPECT_LT(seconds, 5.0) << "ends at once, not at the lock's bound";
    } else {
      EXPECT_EQ(log, "");
      EXPECT_EQ(t[0].name, "Node 7");
      EXPECT_EQ(slurp(dir.path() + "/tokens"), "") << "every fault was given";
    }
  }
}

TEST(EndToEnd, Sighup_IsALostCarrier) {
  RemoteCall call("GR");
  Terminal t(call.options());
  ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << t.screen();
  kill(t.pid(), SIGHUP);
  EXPECT_TRUE(t.waitFor("Carrier Dropped - Returning to Night Owl BBS")) << t.screen();
  EXPECT_EQ(t.waitExit(), 0);
}

TEST(EndToEnd, ClosingTheSysopsTerminal_EndsALocalGame) {
  TempDir dir;
  installDist(dir);
  Terminal t(doorOptions(dir, {"LOCAL"}));
  ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << t.screen();
  t.close();
  EXPECT_EQ(t.waitExit(3000), 0);
}

TEST(EndToEnd, SetUpUtility_EndsOnSigterm_WithoutAFile) {
  TempDir dir;
  Terminal::Options o;
  o.argv = {ZMB_INIT_BIN};
  o.cwd = dir.path();
  Terminal t(o);
  ASSERT_TRUE(t.waitFor("PRESS A KEY TO CONTINUE!")) << t.screen();
  kill(t.pid(), SIGTERM);
  EXPECT_EQ(t.waitExit(), 1);
  EXPECT_FALSE(dir.exists("ZMB.CFG"));
}

TEST(EndToEnd, SetUpUtility_FirstRunThenKeep) {
  TempDir dir;
  {
    Terminal::Options o;
    o.argv = {ZMB_INIT_BIN};
    o.cwd = dir.path();
    Terminal t(o);
    ASSERT_TRUE(t.waitFor("PRESS A KEY TO CONTINUE!")) << t.screen();
    EXPECT_EQ(t.row(2).substr(19), "Zambrel Initialization");
    t.send(" ");
    ASSERT_TRUE(t.waitFor("Which BBS Software :")) << t.screen();
    t.send("f\rNight, \"Owl\"\rSam\rSpade\rC\r\\gap\r");
    ASSERT_TRUE(t.waitFor("Lock baud rate (Y/N):")) << t.screen();
    t.send("Y");
    ASSERT_TRUE(t.waitFor("Lock at what baud rate :")) << t.screen();
    t.send("38400\r");
    ASSERT_TRUE(t.waitFor("File statistics")) << t.screen();
    EXPECT_EQ(t.row(6), "Path to DOOR.SYS......: C:\\gap\\door.sys");
    t.send(" ");
    ASSERT_TRUE(t.waitFor("Your batch file should have the line")) << t.screen();
    std::string words = t.screen();  // rows broken between words read as one line again
    std::replace(words.begin(), words.end(), '\n', ' ');
    EXPECT_NE(words.find("cd " + dir.path() + " && exec " + std::string(ZMB_DOOR_BIN) + " " + dir.path() + "/ZMB.CFG /GP"),
              std::string::npos) << t.screen();
    t.send(" ");
    EXPECT_EQ(t.waitExit(), 0);
  }
  const std::string record = "Night, \"Owl\"\r\nSam\r\nSpade\r\nC:\\gap\\door.sys\r\n38400\r\n";
  EXPECT_EQ(slurp(dir.path() + "/ZMB.CFG"), record);
  {
    Terminal::Options o;
    o.argv = {ZMB_INIT_BIN};
    o.cwd = dir.path();
    Terminal t(o);
    ASSERT_TRUE(t.waitFor("PRESS A KEY")) << t.screen();
    t.send(" ");
    ASSERT_TRUE(t.waitFor("[1] - Keep this information")) << t.screen();
    t.send("1");
    ASSERT_TRUE(t.waitFor("Path to user file.....: C:\\gap\\door.sys")) << t.screen();
    t.send("  ");
    EXPECT_EQ(t.waitExit(), 0);
  }
  EXPECT_EQ(slurp(dir.path() + "/ZMB.CFG"), record + record);
}

TEST(EndToEnd, CallerOnTheDoorsOwnTerminal_GetsOnlyTheDoorsScreens_AndNoSysopKeys) {
  // A board that starts doors through forkpty: the caller's pseudo-terminal is the door's standard
  // input, output and controlling terminal.
  TempDir dir;
  installDist(dir);
  writeDoorSys(dir, "COM1:", "NG");
  dir.write("PORTS.DEF", "COM1=stdio\n");
  Terminal t(doorOptions(dir, {"ZMB.CFG", "/GP"}, {"TERM=xterm", "SHELL=/bin/sh", "PS1=shell$ "}));
  ASSERT_TRUE(t.waitForBytes("Press [ENTER] to continue...")) << t.bytes();
  // The sysop's keys as the caller's terminal sends them, then Enter.
  t.send(term::kF1 + term::kF5 + term::kF10 + "\r");
  ASSERT_TRUE(t.waitForBytes("Your Choice:")) << t.bytes();
  // Backspace as DEL, as telnet, PuTTY and xterm send it: the S is rubbed out, paper is played.
  t.send("s\x7fp\r\n");
  ASSERT_TRUE(t.waitForBytes("s\b \bp")) << t.bytes();
  ASSERT_TRUE(t.waitForBytes("-- PRESS *ENTER* TO CONTINUE --")) << t.bytes();
  for (const char* scissors : {"MY ROCK SMASHED YOUR SCISSORS!", "YOUR SCISSORS SNIPPED MY PAPER!"})
    EXPECT_EQ(t.bytes().find(scissors), std::string::npos) << scissors;
  std::string rest = "\r";
  for (int i = 1; i < 20; ++i) rest += "r\r\r";
  t.send(rest + "\r\rn\r\r");
  ASSERT_TRUE(t.waitForBytes(".....Please Wait.....", 10000)) << t.bytes();
  EXPECT_EQ(t.waitExit(), 0);
  const std::string& got = t.bytes();
  for (const char* console : {"\x1b[?1049h", "\x1b[?1h", "[F1]-Drop to DOS", "Zambrel 2.1", "shell$", "Sysop has"})
    EXPECT_EQ(got.find(console), std::string::npos) << console;
  EXPECT_EQ(got.find("\xe2"), std::string::npos);  // no UTF-8 box characters: the PC's own bytes only
  EXPECT_NE(got.find("\xAE Closing the Zambrel Door and Returning to Night Owl BBS"), std::string::npos);
}

// A caller on a slow link, on the board's forkpty terminal: each key comes a while after the last
// and is echoed before the next is typed, DEL rubs out what the caller typed, and Enter comes as
// telnet sends it (CR NUL). The answer is what is left: paper.
TEST(EndToEnd, KeysTypedOneAtATimeOnTheBoardsTerminal_AreEchoedAsTheyCome_AndDelRubsOut) {
  TempDir dir;
  installDist(dir);
  writeDoorSys(dir, "COM1:", "NG");
  dir.write("PORTS.DEF", "COM1=stdio\n");
  auto options = doorOptions(dir, {"ZMB.CFG", "/GP"});
  options.sessionLeader = true;  // the door leads the session of the caller's terminal, as forkpty starts it
  Terminal t(options);
  ASSERT_TRUE(t.waitForBytes("Press [ENTER] to continue...")) << t.bytes();
  t.send("\r");
  ASSERT_TRUE(t.waitForBytes("Your Choice:")) << t.bytes();
  const std::size_t from = t.bytes().size();
  std::string echoed;
  for (const auto& [key, echo] : {std::pair{"s", "s"}, {"x", "x"}, {"\x7f", "\b \b"}, {"\x7f", "\b \b"}, {"p", "p"}}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    t.send(key);
    echoed += echo;
    ASSERT_TRUE(t.waitForBytes(echoed)) << t.bytes().substr(from);
  }
  EXPECT_EQ(t.bytes().find(echoed, from), from) << t.bytes().substr(from);
  t.send(std::string("\r\0", 2));
  ASSERT_TRUE(t.waitForBytes("-- PRESS *ENTER* TO CONTINUE --")) << t.bytes();
  for (const char* scissors : {"MY ROCK SMASHED YOUR SCISSORS!", "YOUR SCISSORS SNIPPED MY PAPER!"})
    EXPECT_EQ(t.bytes().find(scissors), std::string::npos) << scissors;
  t.close();  // the caller hangs up
  EXPECT_NE(t.waitExit(), -1);
}

// A caller on a socket line who types past the answer's 255 characters, a key at a time: every key
// is echoed as it comes, and what is past the 255th is not kept. A semicolon there would have
// made what follows it the answer to the next prompt (the pause), had it been kept.
TEST(EndToEnd, KeysTypedPastTheAnswersEnd_AreEchoedOneByOne_AndNotKept) {
  TempDir dir;
  Node node = headlessCall(dir, "COM1:", "NG", "COM1=stdio\n");
  ASSERT_GT(node.pid, 0);
  // Where the text stands in what the caller has received since from, once it has come (within
  // five seconds).
  auto cameAfter = [&node](const std::string& text, std::size_t from) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (node.got.find(text, from) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{node.fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(node.fd, buf, sizeof buf);
      if (n <= 0) break;
      node.got.append(buf, static_cast<std::size_t>(n));
    }
    return node.got.find(text, from);
  };
  ASSERT_TRUE(node.readUntil("Press [ENTER] to continue...")) << node.got;
  node.send("\r");
  const std::size_t prompt = cameAfter("Your Choice:", 0);
  ASSERT_NE(prompt, std::string::npos) << node.got;
  const std::string typed = "p" + std::string(254, 'z') + ";s";
  std::string echoed;
  for (char key : typed) {
    node.send(std::string(1, key));
    echoed += key;
    ASSERT_NE(cameAfter(echoed, prompt), std::string::npos) << echoed.size() << " keys: " << node.got.substr(prompt);
  }
  node.send("\r");
  const std::string pause = "-- PRESS *ENTER* TO CONTINUE --";
  const std::size_t paused = cameAfter(pause, prompt);
  ASSERT_NE(paused, std::string::npos) << node.got.substr(prompt);
  node.send("\r");
  ASSERT_NE(cameAfter("Your Choice:", paused), std::string::npos) << node.got.substr(paused);
  // The pause was answered by the caller's Enter, not by an "s" kept from past the end.
  const std::size_t next = node.got.find('\f', paused);
  ASSERT_NE(next, std::string::npos) << node.got.substr(paused);
  EXPECT_EQ(node.got.substr(paused + pause.size(), next - paused - pause.size()).find('s'), std::string::npos)
      << node.got.substr(paused);
  for (const char* scissors : {"MY ROCK SMASHED YOUR SCISSORS!", "YOUR SCISSORS SNIPPED MY PAPER!"})
    EXPECT_EQ(node.got.find(scissors), std::string::npos) << scissors;
  node.signal(SIGHUP);
  EXPECT_EQ(node.wait(), 0);
}

namespace {

// Waits up to the time-out for a process of the test's to end; its status, or -1.
int waitFor(pid_t pid, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Waits for a node of the test's to end, and ends it by SIGKILL when it does not; its status, or -1.
int endOf(Node& node, int timeoutMs) {
  const int status = waitFor(node.pid, timeoutMs);
  if (status < 0 && node.pid > 0) kill(node.pid, SIGKILL), waitpid(node.pid, nullptr, 0);
  forgetFakeTime(node.pid);
  close(node.fd);
  return status;
}

// A caller who floods the door with Enter and never reads a byte: the socket fills, and the door
// is left waiting to send.
Node floodingCaller(const TempDir& dir, const std::string& fakeTime) {
  Node node = headlessCall(dir, "COM1:", "GR", "COM1=stdio\n", {"ZMB.CFG", "/GP"}, fakeTime, 4096);
  fcntl(node.fd, F_SETFL, fcntl(node.fd, F_GETFL) | O_NONBLOCK);
  const std::string enters(2048, '\r');
  for (int i = 0; i < 50; ++i) {
    [[maybe_unused]] auto r = write(node.fd, enters.data(), enters.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return node;
}

}  // namespace

TEST(EndToEnd, ACallerWhoNeverReads_IsLetGoAtTheInactivityLimit) {
  if (libfaketime().empty()) GTEST_SKIP() << "libfaketime is not installed";
  if (!emulator().empty())
    GTEST_SKIP() << "under " << emulator() << ", libfaketime does not speed up the monotonic clock the send's wait runs on";
  TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  Node node = floodingCaller(dir, "@2026-12-23 12:00:00 x60");  // five door minutes in five seconds
  EXPECT_EQ(endOf(node, 30000), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 3.0);
  EXPECT_LT(seconds, 20.0);
}

TEST(EndToEnd, SigtermAndSighup_EndADoorWaitingToSend_AtOnce) {
  for (int sig : {SIGTERM, SIGHUP}) {
    TempDir dir;
    Node node = floodingCaller(dir, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(waitFor(node.pid, 0), -1) << "the door ended before it was stuck";
    node.signal(sig);
    EXPECT_EQ(endOf(node, 2000), 0) << sig;
  }
}

TEST(EndToEnd, Door32Board_HandsOverItsTelnetSocket_WithNoPortsFile) {
  TempDir dir;
  installDist(dir);
  dir.write("ZMB.CFG", "Night Owl BBS\r\nSys\r\nOp\r\n/nowhere/DOOR32.SYS\r\nNO\r\n");
  mkdir((dir.path() + "/node2").c_str(), 0755);
  // As a board of today writes it: LF line ends, no line 11; the node's own file named on the command line.
  dir.write("node2/door32.sys", "2\n5\n38400\nMystic 1.12\n7\nHuge Harry\nharry\n20\n30\n1\n");
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  auto o = doorOptions(dir, {"ZMB.CFG", "/32", dir.path() + "/node2/door32.sys"});
  o.inheritFd = sv[1];
  Terminal t(o);
  close(sv[1]);
  std::string got;
  ASSERT_TRUE(readSocketUntil(sv[0], got, "to continue...")) << got;
  EXPECT_EQ(got.rfind("\xff\xfb\x01\xff\xfb\x03", 0), 0u);
  EXPECT_NE(got.find("\x1b[1;35;40m              Brought to you by: "), std::string::npos);  // emulation 1: ANSI
  const std::string enter("\xff\xfd\x01\xff\xfd\x03\r\0", 8);
  ASSERT_EQ(write(sv[0], enter.data(), enter.size()), static_cast<ssize_t>(enter.size()));
  ASSERT_TRUE(readSocketUntil(sv[0], got, "Your Choice:")) << got;
  EXPECT_FALSE(dir.exists("PORTS.DEF"));
  close(sv[0]);  // the caller hangs up
  EXPECT_EQ(t.waitExit(), 0);
  EXPECT_EQ(t.bytes().find("Huge Harry"), std::string::npos) << "no console without CONSOLE=on";
}

TEST(EndToEnd, DoorSysAsBoardsOfTodayWriteIt_OnTheirForkptyTerminal) {
  // A board that writes door.sys in lower case with LF ends and "COM1" without its colon, and
  // runs the door on the caller's pseudo-terminal.
  TempDir dir;
  installDist(dir);
  dir.write("ZMB.CFG", "Night Owl BBS\r\nSys\r\nOp\r\n" + dir.path() + "/DOOR.SYS\r\nNO\r\n");
  std::string drop = "COM1\n38400\n";
  for (int n = 3; n <= 20; ++n) drop += (n == 10 ? "Huge Harry" : n == 19 ? "30" : n == 20 ? "GR" : "") + std::string("\n");
  dir.write("door.sys", drop);
  dir.write("PORTS.DEF", "COM1=stdio\n");
  Terminal t(doorOptions(dir, {"ZMB.CFG", "/GP"}, {"TERM=xterm"}));
  ASSERT_TRUE(t.waitForBytes("Press \x1b[1;32;40m[ENTER]")) << t.bytes();
  t.send(term::kF10 + "\r");
  ASSERT_TRUE(t.waitForBytes("Your Choice:")) << t.bytes();
  t.send("q\r");
  ASSERT_TRUE(t.waitForBytes("QUIT? ARE YOU ABSOLUTELY SURE?")) << t.bytes();
  t.send("y\rn\r\r");  // quit, no table, the closing screen's pause
  ASSERT_TRUE(t.waitForBytes("Please Wait", 10000)) << t.bytes();
  EXPECT_NE(t.bytes().find("Thank you for playing, \x1b[1;32;40mHuge Harry"), std::string::npos);
  EXPECT_EQ(t.waitExit(), 0);
  EXPECT_FALSE(dir.exists("door.err")) << dir.read("door.err");
}

TEST(EndToEnd, ADoorWaitingForTheTablesLock_HasSentItsScreen_AndEndsAtOnceOnSigtermAndSighup) {
  if (libfaketime().empty()) GTEST_SKIP() << "libfaketime is not installed";
  for (int sig : {SIGTERM, SIGHUP}) {
    TempDir dir;
    installDist(dir);
    auto holder = std::make_unique<platform::FileLock>(dir.path() + "/HISCORE");  // a stuck node holds the table
    Node node = startNode(dir, 1);
    node.playToTheResult(20);
    ASSERT_TRUE(node.readUntil(kResultPause)) << node.got;
    node.send("\r");  // the statistics screen: the door now waits for the lock
    // The caller has the statistics while the door waits, not only once the lock is taken.
    ASSERT_TRUE(node.readUntil("OVERALL STATISTICS")) << node.got;
    ASSERT_TRUE(node.readUntil("NUMBER CORRECT:")) << node.got;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(waitFor(node.pid, 0), -1) << "the door did not wait for the lock";
    node.signal(sig);
    EXPECT_EQ(endOf(node, 2000), 0) << sig;
    holder.reset();
    EXPECT_FALSE(dir.exists("door.err")) << sig;
  }
}

namespace {

// What the sysop's console would put on a terminal: the alternate screen, keypad mode, the status
// rows, the shell (its prompt, or what F1 then "id" would print), the sysop's own messages.
void expectNoConsoleBytes(const std::string& got, const std::string& name) {
  for (const char* console : {"\x1b[?1049h", "\x1b[?1h", "[F1]-Drop to DOS", "Zambrel 2.1", "shell$", "uid=",
                              "Sysop has", "Type EXIT", "zmbdoor:"})
    EXPECT_EQ(got.find(console), std::string::npos) << name << ": " << console;
  EXPECT_EQ(got.find("\xe2"), std::string::npos) << name;  // no UTF-8 box characters
}

}  // namespace

TEST(EndToEnd, BoardsTerminal_NeverShowsTheConsole_WhateverTheDropFileSays) {
  // A board that starts its doors through forkpty: the door leads the session of the caller's
  // pseudo-terminal, which is its standard input, output and controlling terminal.
  const std::string door32Stdio = "0\n-1\n38400\nSynchronet 3.20\n7\nHuge Harry\nharry\n20\n30\n1\n";
  struct Case {
    const char* name;
    std::string file, drop, switchText, portsDef;
    bool throughAShell;  // the board's shell leads the session and runs the door in its own group
  };
  std::string doorSys = "COM1:\r\n38400\r\n", doorSysLocal = "COM0:\r\n38400\r\n";
  for (int n = 3; n <= 20; ++n) {
    const std::string line = (n == 10 ? "Huge Harry" : n == 19 ? "30" : n == 20 ? "GR" : "") + std::string("\r\n");
    doorSys += line;
    doorSysLocal += line;
  }
  const Case cases[] = {
      {"DOOR.SYS on COM1: with no PORTS.DEF", "DOOR.SYS", doorSys, "/GP", "", false},
      {"DOOR.SYS on COM0:, a local call", "DOOR.SYS", doorSysLocal, "/GP", "", false},
      {"DOOR32.SYS comm type 0, handle -1", "DOOR32.SYS", door32Stdio, "/32", "", false},
      {"DOOR32.SYS comm type 2, handle -1", "DOOR32.SYS", "2\n-1\n38400\nENiGMA 0.5\n7\nHuge Harry\nharry\n20\n30\n1\n", "/32", "", false},
      {"a board's shell that does not exec the door", "DOOR.SYS", doorSysLocal, "/GP", "", true},
      {"CONSOLE=off with the sysop's line named", "DOOR.SYS", doorSys, "/GP", "COM1=stdio\nCONSOLE=off\n", false},
      {"CONSOLE=on with a local drop file", "DOOR.SYS", doorSysLocal, "/GP", "CONSOLE=on\n", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    installDist(dir);
    dir.write("ZMB.CFG", "Night Owl BBS\r\nSys\r\nOp\r\n" + c.file + "\r\nNO\r\n");
    dir.write(c.file, c.drop);
    if (!c.portsDef.empty()) dir.write("PORTS.DEF", c.portsDef);
    auto o = doorOptions(dir, {"ZMB.CFG", c.switchText}, {"TERM=xterm", "SHELL=/bin/sh", "PS1=shell$ "});
    if (c.throughAShell) o.argv = {"/bin/sh", "-c", "\"$0\" \"$@\"; exit $?", ZMB_DOOR_BIN, "ZMB.CFG", c.switchText};
    o.sessionLeader = true;
    Terminal t(o);
    ASSERT_TRUE(t.waitForBytes("to continue...")) << c.name << t.bytes();
    // The sysop's keys as the caller's terminal sends them, each followed by what a shell would run.
    t.send(term::kF1 + "id\r" + term::kF5 + term::kF6 + term::kF10 + "\r");
    ASSERT_TRUE(t.waitForBytes("Your Choice:")) << c.name << t.bytes();
    t.send("q\r");
    ASSERT_TRUE(t.waitForBytes("QUIT? ARE YOU ABSOLUTELY SURE?")) << c.name << t.bytes();
    t.send("y\rn\r\r");  // quit, no table, the closing screen's pause
    ASSERT_TRUE(t.waitForBytes("Please Wait", 10000)) << c.name << t.bytes();
    EXPECT_EQ(t.waitExit(), 0) << c.name;
    EXPECT_NE(t.bytes().find(" Door and Returning to "), std::string::npos) << c.name << t.bytes();
    EXPECT_NE(t.bytes().find("Huge Harry"), std::string::npos) << c.name;
    expectNoConsoleBytes(t.bytes(), c.name);
    EXPECT_FALSE(dir.exists("door.err")) << c.name << dir.read("door.err");
  }
}

TEST(EndToEnd, BoardsTerminal_WithTheCallerOnASocket_ReadsNoKeyThere) {
  // A board that hands the door the caller's telnet socket and runs it on a pty of its own.
  SocketCall call("COM1:", "GR", "COM1=telnet:5");
  auto o = doorOptions(call.dir, {"ZMB.CFG", "/GP"}, {"TERM=xterm", "SHELL=/bin/sh", "PS1=shell$ "});
  o.inheritFd = call.doorEnd();
  o.sessionLeader = true;
  Terminal t(o);
  call.doorStarted();
  ASSERT_TRUE(call.readUntil("to continue...")) << call.got;
  t.send(term::kF1 + "id\r" + term::kF5 + term::kF10);
  call.send("\r");
  ASSERT_TRUE(call.readUntil("Your Choice:")) << call.got;
  EXPECT_EQ(call.got.find("Sysop has"), std::string::npos);
  EXPECT_EQ(call.got.find("Minutes have been"), std::string::npos);
  call.hangUp();
  EXPECT_EQ(t.waitExit(), 0);
  expectNoConsoleBytes(t.bytes(), "pty");
}

TEST(EndToEnd, SysopsOwnTerminal_ShowsTheConsole_AndConsoleOnTurnsItOnForABoardsTerminal) {
  // DOOR.SYS says COM0: at the sysop's shell, with the console turned on: a local call on the
  // sysop's console.
  for (bool sessionLeader : {false, true}) {
    TempDir dir;
    installDist(dir);
    writeDoorSys(dir, "COM0:", "GR");
    SocketCall call("COM1:", "NG", "COM1=stdio");
    dir.write("PORTS.DEF", sessionLeader ? "CONSOLE=on\nCOM1=fd:5\n" : "CONSOLE=on\n");
    auto o = doorOptions(dir, {"ZMB.CFG", "/GP"});
    o.sessionLeader = sessionLeader;
    if (sessionLeader) {
      // The one-node board in the sysop's own terminal: its caller on a descriptor, the console on.
      writeDoorSys(dir, "COM1:", "NG");
      o.inheritFd = call.doorEnd();
    }
    Terminal t(o);
    call.doorStarted();
    ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << sessionLeader << t.screen();
    if (sessionLeader) call.send("\r");
    else t.send("\r");
    ASSERT_TRUE(t.waitFor("[F1]-Drop to DOS")) << sessionLeader << t.screen();
    t.send(term::kF10);
    EXPECT_EQ(t.waitExit(), 0) << sessionLeader;
    if (sessionLeader) {
      EXPECT_TRUE(call.readUntil("Sysop has requested that you return to Night Owl BBS")) << call.got;
    }
  }
}

TEST(EndToEnd, DropToDos_BannerInTheDoorsColours_AndSigtermEndsTheShellAndTheDoor) {
  TempDir dir;
  installDist(dir);
  Terminal t(doorOptions(dir, {"LOCAL"}, {"SHELL=/bin/sh", "HOME=" + dir.path(), "PS1=shell$ "}));
  ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << t.screen();
  t.send(term::kF1);
  ASSERT_TRUE(t.waitFor("shell$")) << t.screen();
  EXPECT_EQ(t.row(1), std::string(22, ' ') + " Type EXIT to return to Zambrel");
  EXPECT_EQ(t.row(2), "");  // a cleared screen: nothing of the game's is left under the banner
  const std::pair<int, int> colours[] = {{24, 14}, {29, 15}, {34, 14}, {47, 14}};  // Type, EXIT, to, Zambrel
  for (auto [col, fg] : colours) {
    EXPECT_EQ(t.foregroundAt(1, col), fg) << col;
    EXPECT_EQ(t.backgroundAt(1, col), 1) << col;
  }
  t.send("echo $$ > shell.pid\r");
  ASSERT_TRUE(t.waitFor("shell$ \nshell$", 3000) || dir.exists("shell.pid")) << t.screen();
  for (int i = 0; i < 100 && dir.read("shell.pid").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const pid_t shell = std::stoi(dir.read("shell.pid"));
  ASSERT_GT(shell, 1);
  const auto start = std::chrono::steady_clock::now();
  kill(t.pid(), SIGTERM);  // passed on to the door, as a board ends a node
  EXPECT_EQ(t.waitExit(3000), 0) << t.screen();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.5);
  EXPECT_NE(kill(shell, 0), 0);  // the shell went with the door
}

namespace {

// Runs a built program in a session of its own with no terminal at all; its status and what it
// wrote to standard error.
std::pair<int, std::string> runWithoutAnyTerminal(const TempDir& dir, const std::vector<std::string>& argv) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    setenv("TERM", "xterm", 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(err[1]);
  std::string got;
  readSocketUntil(err[0], got, "\n", 5000);
  const int status = waitFor(pid, 3000);
  close(err[0]);
  return {status, got};
}

}  // namespace

TEST(EndToEnd, LocalGameAndSetUp_WithoutAControllingTerminal_UseTheTerminalOnStdioOrEndAtOnce) {
  TempDir dir;
  installDist(dir);
  // su -c or setsid: the terminal is still on standard input and output.
  auto o = doorOptions(dir, {"LOCAL"});
  o.noControllingTerminal = true;
  {
    Terminal t(o);
    ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << t.screen();
    t.send("\r");
    ASSERT_TRUE(t.waitFor("[F1]-Drop to DOS")) << t.screen();
    t.send(term::kF10);
    EXPECT_EQ(t.waitExit(), 0);
  }
  o.argv = {ZMB_INIT_BIN};
  {
    Terminal t(o);
    ASSERT_TRUE(t.waitFor("Zambrel Initialization")) << t.screen();
  }
  // No terminal anywhere: a clear message and a failing status, at once.
  for (const std::vector<std::string>& argv : {std::vector<std::string>{ZMB_DOOR_BIN, "LOCAL"},
                                               std::vector<std::string>{ZMB_INIT_BIN}}) {
    const auto start = std::chrono::steady_clock::now();
    const auto [status, err] = runWithoutAnyTerminal(dir, argv);
    EXPECT_EQ(status, 1) << argv[0];
    EXPECT_NE(err.find("terminal"), std::string::npos) << argv[0] << err;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
  }
}

TEST(EndToEnd, AFailureBeforeTheLineOpens_OnABoardsTerminal_ReachesOnlyDoorErr) {
  TempDir dir;
  dir.write("ZMB.CFG", "Night Owl BBS\r\nSys\r\nOp\r\n" + dir.path() + "/NOPE.SYS\r\nNO\r\n");
  auto o = doorOptions(dir, {"ZMB.CFG", "/GP"}, {"TERM=xterm"});
  o.sessionLeader = true;  // standard error is the caller's pty
  Terminal t(o);
  EXPECT_EQ(t.waitExit(), 1);
  EXPECT_EQ(t.bytes().find("ERROR"), std::string::npos) << t.bytes();
  expectNoConsoleBytes(t.bytes(), "pty");
  EXPECT_EQ(dir.read("door.err").rfind("Zambrel ERROR 53 at line ", 0), 0u);
}

TEST(EndToEnd, LocalScreen_InALocaleWithoutUtf8_DrawsLinesWithTheTerminalsOwnSet) {
  // LANG unset, as under su -: the opening screen's double lines come out as the terminal's
  // line-drawing characters (single), not as question marks.
  TempDir dir;
  installDist(dir);
  Terminal t(doorOptions(dir, {"LOCAL"}, {"LANG=C"}));
  ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << t.screen();
  const std::string top = t.row(2);
  EXPECT_EQ(top.rfind("\u250C\u2500\u2500", 0), 0u) << t.screen();  // the corner and lines
  EXPECT_EQ(top.find('?'), std::string::npos) << top;
  t.send(term::kF10);
  EXPECT_EQ(t.waitExit(), 0);
}

TEST(EndToEnd, Door32CommTypeZero_WithTheCallersSocket_PlaysThere_AndShowsTheConsoleHereWhenTurnedOn) {
  // WWIV in its socket mode: the door forked without a pty of its own, from a daemon the sysop
  // started in a terminal, DOOR32.SYS saying comm type 0 with the caller's socket on line 2.
  TempDir dir;
  installDist(dir);
  dir.write("PORTS.DEF", "CONSOLE=on\n");
  dir.write("ZMB.CFG", "Night Owl BBS\r\nSys\r\nOp\r\nDOOR32.SYS\r\nNO\r\n");
  dir.write("DOOR32.SYS", "0\n5\n38400\nWWIV 5.9\n7\nHuge Harry\nharry\n20\n30\n1\n");
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  auto o = doorOptions(dir, {"ZMB.CFG", "/32"});
  o.inheritFd = sv[1];
  Terminal t(o);
  close(sv[1]);
  std::string got;
  ASSERT_TRUE(readSocketUntil(sv[0], got, "to continue...")) << got;
  ASSERT_EQ(write(sv[0], "\r", 1), 1);
  ASSERT_TRUE(readSocketUntil(sv[0], got, "Your Choice:")) << got;
  ASSERT_TRUE(t.waitFor("[38400]")) << t.screen();
  close(sv[0]);
  EXPECT_TRUE(t.waitFor("Carrier Dropped - Returning to Night Owl BBS")) << t.screen();
  EXPECT_EQ(t.waitExit(), 0);
}

TEST(EndToEnd, CharsetAuto_AsksTheCallersTerminal_AndSendsUtf8OnlyToOneThatDrawsIt) {
  struct Case {
    const char* name;
    bool utf8, answers;
  };
  const Case cases[] = {
      {"a UTF-8 terminal (xterm running telnet)", true, true},
      {"a PC terminal (SyncTERM)", false, true},
      {"a terminal that never answers", true, false},
  };
  for (const auto& c : cases) {
    SocketCall call("COM1:", "GR", "COM1=fd:5\nCHARSET=auto\nCONSOLE=on");
    auto o = doorOptions(call.dir, {"ZMB.CFG", "/GP"});
    o.inheritFd = call.doorEnd();
    Terminal t(o);
    call.doorStarted();
    CallerTerminal caller(call.sv[0], c.utf8, c.answers);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(caller.waitFor("to continue...")) << c.name << caller.bytes();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(waited, 1.5) << c.name;
    const std::string& got = caller.bytes();
    const bool sentUtf8 = got.find("\xE2\x95\x94\xE2\x95\x90") != std::string::npos;  // ╔═ as UTF-8
    EXPECT_EQ(sentUtf8, c.utf8 && c.answers) << c.name;
    EXPECT_EQ(got.find("\xC9\xCD") != std::string::npos, !(c.utf8 && c.answers)) << c.name;  // the PC's own bytes
    if (c.utf8 && c.answers) {
      // Cell by cell as the PC draws the opening screen, the probe's character wiped.
      // The opening screen as the PC draws it: the box whole, no replacement mark anywhere.
      const std::string top = caller.row(3), bottom = caller.row(6);
      EXPECT_EQ(top.rfind("\u2554\u2550\u2550\u2550", 0), 0u) << top;
      EXPECT_EQ(top.substr(top.size() - 3), "\u2557") << top;
      EXPECT_EQ(bottom.rfind("\u255A\u2550", 0), 0u) << bottom;
      for (int r = 1; r <= 25; ++r) EXPECT_EQ(caller.row(r).find("\uFFFD"), std::string::npos) << r;
    }
    EXPECT_EQ(got.find("\xC3\xA9", got.find("\x1b[6n") + 8), std::string::npos) << c.name;  // é once only, in the probe
    // The answers never reach the game as keys: Enter goes on to the first try at once.
    caller.send("\r");
    ASSERT_TRUE(caller.waitFor("Your Choice:")) << c.name << caller.bytes();
    t.send(term::kF10);
    ASSERT_TRUE(caller.waitFor("Returning to Night Owl BBS")) << c.name << caller.bytes();
    EXPECT_EQ(t.waitExit(), 0) << c.name;
    if (c.utf8 && c.answers) {
      EXPECT_NE(caller.bytes().find("\xC2\xAB Closing the"), std::string::npos) << c.name;  // « as UTF-8
    }
  }
}

TEST(EndToEnd, APortsDefValueItCannotRead_EndsEveryCallWith64_AndAnOldBatchLinesSwitchIsPassedOver) {
  // CONSOLE=yes ends a remote call on standard input and output as it ends a local drop file's.
  for (const char* port : {"COM1:", "COM0:"}) {
    TempDir dir;
    Node node = headlessCall(dir, port, "NG", "COM1=stdio\nCONSOLE=yes\n");
    EXPECT_EQ(endOf(node, 10000), 1) << port;
    EXPECT_NE(dir.read("door.err").find("ERROR 64"), std::string::npos) << port << dir.read("door.err");
  }
  // zmbdoor ZMB.CFG /GP /N1: the third word is a switch of an old batch line, not a drop file.
  TempDir dir;
  Node node = headlessCall(dir, "COM1:", "NG", "COM1=STDIO\n", {"ZMB.CFG", "/GP", "/N1"});
  EXPECT_TRUE(node.readUntil("to continue...")) << node.got;
  shutdown(node.fd, SHUT_RDWR);  // the caller hangs up
  EXPECT_EQ(endOf(node, 10000), 0);
  EXPECT_FALSE(dir.exists("door.err")) << dir.read("door.err");
}

TEST(EndToEnd, TheSysopsShell_TalksToTheSysopsTerminal_NeverToACallerOnStandardInputAndOutput) {
  // CONSOLE=on at the sysop's own terminal, the caller on the door's standard input and output
  // (a socket): what the shell prints and reads stays on the sysop's terminal.
  TempDir dir;
  installDist(dir);
  writeDoorSys(dir, "COM1:", "NG");
  dir.write("PORTS.DEF", "COM1=stdio\nCONSOLE=on\n");
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  auto o = doorOptions(dir, {"ZMB.CFG", "/GP"}, {"SHELL=/bin/sh", "HOME=" + dir.path(), "PS1=shell$ "});
  o.stdioFd = sv[1];
  Terminal t(o);
  close(sv[1]);
  std::string got;
  ASSERT_TRUE(readSocketUntil(sv[0], got, "to continue...")) << got;
  ASSERT_EQ(write(sv[0], "\r", 1), 1);
  ASSERT_TRUE(readSocketUntil(sv[0], got, "Your Choice:")) << got;
  ASSERT_TRUE(t.waitFor("[F1]-Drop to DOS")) << t.screen();
  t.send(term::kF1);
  ASSERT_TRUE(t.waitFor("Type EXIT to return to Zambrel")) << t.screen();
  t.send("echo shell-$((6*7)); read answer; echo got-$answer\r");
  ASSERT_TRUE(t.waitFor("shell-42")) << t.screen();
  t.send("sysop\r");
  ASSERT_TRUE(t.waitFor("got-sysop")) << t.screen();
  t.send("EXIT\r");
  ASSERT_TRUE(t.waitFor("Sysop has returned from DOS")) << t.screen();
  readSocketUntil(sv[0], got, "Sysop has returned from DOS", 3000);
  EXPECT_EQ(got.find("shell-42"), std::string::npos) << got;
  EXPECT_EQ(got.find("got-"), std::string::npos) << got;
  EXPECT_EQ(got.find("shell$"), std::string::npos) << got;
  close(sv[0]);
  EXPECT_EQ(t.waitExit(), 0);
}

TEST(EndToEnd, SigtermDuringTheCharsetProbe_EndsTheDoorAtOnce) {
  // CHARSET=auto and an ANSI caller whose terminal never answers: the probe would wait a second.
  for (int sig : {SIGTERM, SIGHUP}) {
    TempDir dir;
    Node node = headlessCall(dir, "COM1:", "GR", "COM1=stdio\nCHARSET=auto\n");
    ASSERT_GT(node.pid, 0);
    ASSERT_TRUE(node.readUntil("\x1b[6n")) << node.got;
    const auto asked = std::chrono::steady_clock::now();
    node.signal(sig);
    EXPECT_GE(endOf(node, 5000), 0) << sig;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_LT(seconds, 0.5) << sig;
  }
}

TEST(EndToEnd, ACallerOnTcp_GetsEachScreenAtOnce_NoDelaySetOnTheLine) {
  // A board's telnet socket over TCP (loopback), handed over by DOOR32.SYS: the door turns Nagle
  // off on it, so that a screen is not held back for the caller's delayed ACK.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
  const int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  const int board = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(board, 0);
  close(listener);
  int on = 0;
  socklen_t len = sizeof on;
  ASSERT_EQ(getsockopt(board, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
  ASSERT_EQ(on, 0);  // as a board's socket comes
  TempDir dir;
  installDist(dir);
  dir.write("ZMB.CFG", "Night Owl BBS\r\nSys\r\nOp\r\nDOOR32.SYS\r\nNO\r\n");
  dir.write("DOOR32.SYS", "2\n5\n38400\nA Board 1.0\n7\nHuge Harry\nharry\n20\n30\n1\n");
  auto o = doorOptions(dir, {"ZMB.CFG", "/32"});
  o.inheritFd = board;
  o.sessionLeader = true;
  Terminal t(o);
  std::string got;
  ASSERT_TRUE(readSocketUntil(caller, got, "to continue...")) << got;
  // The board's copy shares the door's open socket: the option the door set shows here.
  ASSERT_EQ(getsockopt(board, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
  EXPECT_EQ(on, 1);
  close(board);
  close(caller);
  EXPECT_EQ(t.waitExit(), 0);
}
