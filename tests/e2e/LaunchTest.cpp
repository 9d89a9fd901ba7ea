// The built door started in each way a board or a sysop starts it, with each kind of drop file:
// the game goes to the caller's line, no console byte appears anywhere without CONSOLE=on, the
// caller's F1 does nothing, and nothing is stopped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "TempDir.h"
#include "e2e/Terminal.h"

namespace {

enum class Launch { forkptyLeader, shWithoutExec, foregroundJob, backgroundJob, daemonLeader, daemonFromShell, noTerminal };

struct LaunchCase {
  Launch launch;
  const char* name;
};

const LaunchCase kLaunches[] = {
    {Launch::forkptyLeader, "forkpty_TheDoorLeadsItsTerminal"},
    {Launch::shWithoutExec, "ShWithoutExec"},
    {Launch::foregroundJob, "AForegroundJobOfAnInteractiveShell"},
    {Launch::backgroundJob, "ABackgroundJob"},
    {Launch::daemonLeader, "ADaemonLeadingItsOwnTerminal_ItsNodeForksTheDoor"},
    {Launch::daemonFromShell, "TheSameDaemonStartedFromAShell"},
    {Launch::noTerminal, "NoTerminalAtAll"},
};

// Where the caller is: the terminal the door runs on, a socket on its standard input and output,
// or a socket it inherits as descriptor 5.
enum class Caller { terminal, stdioSocket, socket5 };

void expectNoConsoleBytes(const std::string& got, const std::string& where) {
  for (const char* console : {"\x1b[?1049h", "[F1]-Drop to DOS", "Zambrel 2.1", "shell$", "uid=", "Sysop has",
                              "Type EXIT", "zmbdoor:"})
    EXPECT_EQ(got.find(console), std::string::npos) << where << ": " << console;
}

std::string doorSys(const std::string& port) {
  std::string drop = port + "\r\n38400\r\n";
  for (int n = 3; n <= 20; ++n) drop += (n == 10 ? "Huge Harry" : n == 19 ? "30" : n == 20 ? "GR" : "") + std::string("\r\n");
  return drop;
}

std::string door32(const std::string& commType, const std::string& handle) {
  return commType + "\n" + handle + "\n38400\nA Board 1.0\n7\nHuge Harry\nharry\n20\n30\n1\n";
}

class Launches : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(Launches, EveryDropFile_PutsTheGameOnTheCallersLine_WithNoConsole_AndNothingStopped) {
  const Launch launch = GetParam().launch;
  // Launches whose standard input and output are the terminal, and of those, the ones whose
  // terminal was made for the call (a board pumps the caller's socket to it).
  const bool stdioIsTerminal = launch != Launch::backgroundJob && launch != Launch::noTerminal;
  const bool terminalMadeForTheCall = launch == Launch::forkptyLeader || launch == Launch::shWithoutExec;
  const Caller onStdio = stdioIsTerminal ? Caller::terminal : Caller::stdioSocket;
  struct Drop {
    const char* name;
    std::string file, text, switchText;
    Caller caller;
    std::string portsDef = "";  // PORTS.DEF, when the call has one
  };
  const Drop drops[] = {
      {"DOOR.SYS COM1: with no PORTS.DEF", "DOOR.SYS", doorSys("COM1:"), "/GP", onStdio},
      {"DOOR.SYS COM0:", "DOOR.SYS", doorSys("COM0:"), "/GP", onStdio},
      {"DOOR32.SYS 0/-1", "DOOR32.SYS", door32("0", "-1"), "/32", onStdio},
      {"DOOR32.SYS 2/-1", "DOOR32.SYS", door32("2", "-1"), "/32", onStdio},
      {"DOOR32.SYS 0/socket", "DOOR32.SYS", door32("0", "5"), "/32", terminalMadeForTheCall ? Caller::terminal : Caller::socket5},
      {"DOOR32.SYS 2/socket", "DOOR32.SYS", door32("2", "5"), "/32", Caller::socket5},
      {"DOOR32.SYS 2/socket with CONSOLE=on", "DOOR32.SYS", door32("2", "5"), "/32", Caller::socket5, "CONSOLE=on\n"},
      {"DOOR32.SYS 2/socket with CONSOLE=off", "DOOR32.SYS", door32("2", "5"), "/32", Caller::socket5, "CONSOLE=off\n"},
  };
  // With CONSOLE=on the console is drawn on a terminal that is not the caller's line, from its
  // foreground only.
  const bool consoleOnDraws = stdioIsTerminal;
  for (const Drop& d : drops) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    for (const char* f : {"HISCORE", "zmbopen.txt"})
      std::filesystem::copy_file(std::string(ZMB_SOURCE_DIR) + "/dist/" + f, dir.path() + "/" + f);
    dir.write("ZMB.CFG", "Night Owl BBS\r\nSys\r\nOp\r\n" + d.file + "\r\nNO\r\n");
    dir.write(d.file, d.text);
    if (!d.portsDef.empty()) dir.write("PORTS.DEF", d.portsDef);
    int stdioPair[2] = {-1, -1}, socket5[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket5), 0);
    Terminal::Options o;
    o.argv = {ZMB_DOOR_BIN, "ZMB.CFG", d.switchText};
    o.cwd = dir.path();
    o.env = {"TERM=xterm", "SHELL=/bin/sh", "PS1=shell$ "};
    o.inheritFd = socket5[1];
    if (!stdioIsTerminal) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stdioPair), 0);
      o.stdioFd = stdioPair[1];
    }
    // A daemon, and the node process it forks for the call, which forks the door in turn: the
    // door's grandparent leads the daemon's terminal, and the door runs in the daemon's group.
    const std::vector<std::string> daemon = {"/bin/sh", "-c",
                                             "/bin/sh -c '\"$0\" \"$@\"; exit $?' \"$0\" \"$@\"; exit $?", ZMB_DOOR_BIN,
                                             "ZMB.CFG", d.switchText};
    switch (launch) {
      case Launch::forkptyLeader: o.sessionLeader = true; break;
      case Launch::shWithoutExec:
        o.sessionLeader = true;
        o.argv = {"/bin/sh", "-c", "\"$0\" \"$@\"; exit $?", ZMB_DOOR_BIN, "ZMB.CFG", d.switchText};
        break;
      case Launch::foregroundJob: break;
      case Launch::backgroundJob: o.backgroundJob = true; break;
      case Launch::daemonLeader:
        o.sessionLeader = true;
        o.argv = daemon;
        break;
      case Launch::daemonFromShell: o.argv = daemon; break;
      case Launch::noTerminal: o.noControllingTerminal = true; break;
    }
    Terminal t(o);
    close(socket5[1]);
    if (stdioPair[1] >= 0) close(stdioPair[1]);
    std::string got;
    const int callerFd = d.caller == Caller::socket5 ? socket5[0] : stdioPair[0];
    const auto waitCaller = [&](const std::string& text) {
      return d.caller == Caller::terminal ? t.waitForBytes(text, 8000) : readSocketUntil(callerFd, got, text, 8000);
    };
    const auto sendCaller = [&](const std::string& bytes) {
      if (d.caller == Caller::terminal) t.send(bytes);
      else ASSERT_EQ(write(callerFd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    ASSERT_TRUE(waitCaller("to continue...")) << (d.caller == Caller::terminal ? t.bytes() : got);
    // The sysop's keys as a caller's terminal sends them, each followed by what a shell would run.
    sendCaller(term::kF1 + "id\r" + term::kF5 + term::kF10 + "\r");
    ASSERT_TRUE(waitCaller("Your Choice:"));
    sendCaller("q\r");
    ASSERT_TRUE(waitCaller("QUIT? ARE YOU ABSOLUTELY SURE?"));
    sendCaller("y\rn\r\r");  // quit, no table, the closing screen's pause
    ASSERT_TRUE(waitCaller("Please Wait"));
    EXPECT_EQ(t.waitExit(8000), 0) << "200: the kernel stopped it";
    const std::string& callerBytes = d.caller == Caller::terminal ? t.bytes() : got;
    EXPECT_NE(callerBytes.find(" Door and Returning to "), std::string::npos);
    expectNoConsoleBytes(callerBytes, "the caller's line");
    if (d.portsDef == "CONSOLE=on\n" && consoleOnDraws) {
      EXPECT_NE(t.bytes().find("[F1]-Drop to DOS"), std::string::npos) << "the console turned on is drawn";
    } else if (d.caller != Caller::terminal) {
      expectNoConsoleBytes(t.bytes(), "the terminal");
      EXPECT_EQ(t.bytes().find("Huge Harry"), std::string::npos) << "the game reached the terminal";
    }
    EXPECT_FALSE(dir.exists("door.err")) << dir.read("door.err");
    for (int fd : {socket5[0], stdioPair[0]})
      if (fd >= 0) close(fd);
  }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Launches, ::testing::ValuesIn(kLaunches),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

}  // namespace
