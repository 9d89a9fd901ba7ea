// The platform parts: the console model's control bytes and ANSI stream,
// files and their error numbers, port texts and PORTS.DEF, the clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <pty.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TempDir.h"
#include "platform/Clock.h"
#include "platform/ConsoleModel.h"
#include "platform/Cp437.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/CharsetLine.h"
#include "platform/Lines.h"
#include "platform/MemoryDevices.h"
#include "platform/Signals.h"

using platform::ConsoleModel;

TEST(ConsoleModel, ControlBytes_WorkInsideTheTextWindow) {
  ConsoleModel c;
  c.locate(25, 1);
  c.print("status");
  c.setWindow(1, 3);
  c.print("a\rb\rc\rd");  // the fourth line scrolls the three-row window
  EXPECT_EQ(c.rowText(1).substr(0, 1), "b");
  EXPECT_EQ(c.rowText(3).substr(0, 1), "d");
  EXPECT_EQ(c.rowText(25).substr(0, 6), "status");
  c.print("\x1d\x1dX");  // 29: one column left (at column 2 -> 1)
  EXPECT_EQ(c.rowText(3).substr(0, 1), "X");
  c.print("\f");
  EXPECT_EQ(c.row(), 1);
  EXPECT_EQ(c.rowText(1), std::string(80, ' '));
  EXPECT_EQ(c.rowText(25).substr(0, 6), "status");
  c.print("\x1f\x1f\x1f\x1fY");  // 31: down, but not past the window
  EXPECT_EQ(c.rowText(3).substr(0, 1), "Y");
}

TEST(ConsoleModel, AFullRowThenALineEnd_GivesOneLine) {
  ConsoleModel c;
  c.print(std::string(80, '=') + "\r" + "next");
  EXPECT_EQ(c.rowText(2).substr(0, 4), "next");
  c.locate(25, 80);
  c.print(" ");  // the last cell of the screen does not scroll it
  EXPECT_EQ(c.rowText(1), std::string(80, '='));
}

TEST(ConsoleModel, RawStream_InterpretsAnsiSequences) {
  struct Case {
    const char* bytes;
    int row, col;       // where a check is made
    char ch;
    int attr;
  };
  const Case cases[] = {
      {"\x1b[1;31mR", 1, 1, 'R', 0x0C},
      {"\x1b[0;44;33mB", 1, 1, 'B', 0x16},
      {"\x1b[5;10HP", 5, 10, 'P', 0x07},
      {"abc\x1b[2DX", 1, 2, 'X', 0x07},
      {"\x1b[3B\x1b[4CZ", 4, 5, 'Z', 0x07},
      {"hello\x1b[1;1H\x1b[KQ", 1, 2, ' ', 0x07},
      {"line\x1b\r\nnext", 2, 1, 'n', 0x07},  // a lone escape is dropped
      {"\x1b[2Jafter", 1, 1, 'a', 0x07},
      {"x\x1b[sy\x1b[uz", 1, 2, 'z', 0x07},
      {"\x1b[?7hok", 1, 1, 'o', 0x07},
      {"\x1b[99;99He", 24, 80, 'e', 0x07},  // the last cell written: the screen scrolls, as ANSI.SYS's does
      // ANSI.SYS wraps as soon as column 80 is written, where a VT terminal would wait.
      {"\x1b[1;80HX\x1b[CY", 1, 80, 'X', 0x07},
      {"\x1b[1;80HX\x1b[CY", 2, 2, 'Y', 0x07},
      {"\x1b[1;79H\tT", 2, 1, 'T', 0x07},
  };
  for (const auto& k : cases) {
    ConsoleModel c;
    c.writeRaw(k.bytes);
    EXPECT_EQ(c.cell(k.row, k.col).ch, static_cast<std::uint8_t>(k.ch)) << k.bytes;
    EXPECT_EQ(c.cell(k.row, k.col).attr, k.attr) << k.bytes;
  }
}

TEST(ConsoleModel, RawStream_AFullRowThenALineEnd_LeavesABlankRow) {
  ConsoleModel c;
  c.writeRaw(std::string(80, 'A') + "\r\nnext");
  EXPECT_EQ(c.cell(1, 80).ch, 'A');
  EXPECT_EQ(c.cell(2, 1).ch, ' ');
  EXPECT_EQ(c.cell(3, 1).ch, 'n');
  // The door's own writes keep waiting at column 80, so a full status row does not scroll.
  ConsoleModel d;
  d.print(std::string(80, 'B'));
  d.newLine();
  d.print("x");
  EXPECT_EQ(d.cell(2, 1).ch, 'x');
}

TEST(ConsoleModel, RawStream_EverySequenceOfTheTable_TakesItsFinalByte) {
  const std::string finals = ConsoleModel::ansiFinals();
  EXPECT_EQ(finals.size(), 11u);
  for (char final : finals + "zq") {  // and two the console does not know: dropped all the same
    ConsoleModel c;
    c.locate(10, 10);
    c.writeRaw(std::string("\x1b[1") + final + "X");
    std::string screen;
    for (int r = 1; r <= ConsoleModel::kRows; ++r) screen += c.rowText(r);
    EXPECT_EQ(screen.find(final == 'X' ? '\0' : final), std::string::npos) << final;
    EXPECT_NE(screen.find('X'), std::string::npos) << final;
  }
}

TEST(ConsoleModel, KeepingNothing_PassesOverWhatIsWritten_AndKeepsWhatIsSet) {
  // A screen nobody is shown: streams that a kept screen draws, scrolls and rings leave it blank.
  const std::string streams[] = {
      std::string(85, 'x') + "\r\x1d\x1d\x1f\x07\fstatus\r",
      "\x1b[2J\x1b[12;40Hmid\x1b[sback\x1b[u\x1b[K\x07",
      std::string(30, '\r') + "last",  // scrolls the window
  };
  for (const auto& bytes : streams) {
    ConsoleModel kept, bare;
    bare.keepNothing();
    for (ConsoleModel* c : {&kept, &bare}) {
      c->setColour(14, 1);
      c->setWindow(2, 20);
      c->locate(5, 7);
      c->print(bytes);
      c->writeRaw(bytes);
    }
    EXPECT_NE(kept.rowText(kept.row()), std::string(80, ' ')) << bytes;
    for (int r = 1; r <= ConsoleModel::kRows; ++r) EXPECT_EQ(bare.rowText(r), std::string(80, ' ')) << bytes;
    EXPECT_EQ(bare.bells(), 0) << bytes;
    // What the door puts outright stays: where the cursor was put, and the window.
    EXPECT_EQ(bare.row(), 5) << bytes;
    EXPECT_EQ(bare.col(), 7) << bytes;
    EXPECT_EQ(bare.windowTop(), 2) << bytes;
    bare.locate(24, 76);
    EXPECT_EQ(bare.col(), 76) << bytes;
  }
}

TEST(ConsoleModel, Cp437_ShowsThePcCharacters) {
  EXPECT_EQ(platform::cp437ToUnicode(0xAE), U'\u00AB');
  EXPECT_EQ(platform::cp437ToUnicode(0xC9), U'\u2554');
  EXPECT_EQ(platform::cp437ToUnicode('A'), U'A');
  EXPECT_EQ(platform::unicodeToCp437(U'\u00E9'), 0x82);
  EXPECT_EQ(platform::unicodeToCp437(U'\u4E00'), -1);
}

TEST(Files, ErrorNumbers_AndTheFailingLine) {
  TempDir dir;
  const std::pair<int, int> codes[] = {{ENOENT, 53}, {EACCES, 70}, {EPERM, 70}, {EIO, 57}, {ENOSPC, 61},
                                       {ENOTDIR, 76}, {EMFILE, 67}, {ENAMETOOLONG, 64}};
  for (auto [e, code] : codes) EXPECT_EQ(platform::errorCodeFor(e), code) << e;
  const int line = __LINE__ + 2;
  try {
    platform::readLines("absent.txt", 35);
    FAIL();
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.code, 53);
    EXPECT_EQ(e.line, line);
  }
  EXPECT_THROW(platform::readLines("", 35), platform::IoError);
}

TEST(Files, Lines_EndWithCrLfOrLf) {
  EXPECT_EQ(platform::splitLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(platform::splitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(platform::splitLines("x\ry\n"), (std::vector<std::string>{"x\ry"}));
}

TEST(Files, DosPaths_ReadTheFileTheyNameHere) {
  TempDir dir;
  mkdir("Node1", 0755);
  dir.write("Node1/DOOR.SYS", "COM0:\r\n");
  dir.write("DOOR.SYS", "COM0:\r\n");  // a plain name of the folder, asked for in another case
  for (const std::string& p : {std::string("node1\\Door.Sys"), ":" + dir.path() + "\\node1\\door.sys",
                               "C:" + dir.path() + "\\NODE1\\DOOR.SYS", std::string("door.sys")})
    EXPECT_EQ(platform::readLines(p, 35), std::vector<std::string>{"COM0:"}) << p;
  for (const char* missing : {"C:\\nothere\\door.sys", "nothere.sys"}) {
    try {
      platform::readLines(missing, 35);
      ADD_FAILURE() << missing;
    } catch (const platform::IoError& e) {
      EXPECT_EQ(e.code, 53) << missing;
    }
  }
}

TEST(Files, ReplaceFile_IsWholeOrNothing) {
  TempDir dir;
  dir.write("T", "old");
  platform::replaceFile("T", "new contents");
  EXPECT_EQ(dir.read("T"), "new contents");
  mkdir("sub", 0755);
  dir.write("sub/T", "old");
  chmod("sub/T", 0444);
  chmod("sub", 0555);
  if (access("sub", W_OK) != 0) {
    // Neither a new file beside it nor the file itself may be written: nothing changes.
    EXPECT_THROW(platform::replaceFile("sub/T", "new"), platform::IoError);
    EXPECT_EQ(dir.read("sub/T"), "old");
  }
  chmod("sub", 0755);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".XXXXXX"), std::string::npos);
}

TEST(Ports, PortTextAndPortsFile) {
  const auto pt = platform::parsePortText("COM2:2400,E,7,1,CS,DS,CD");
  ASSERT_TRUE(pt);
  EXPECT_EQ(pt->port, 2);
  EXPECT_EQ(pt->speed, 2400);
  EXPECT_EQ(pt->parity, 'E');
  EXPECT_EQ(pt->dataBits, 7);
  EXPECT_EQ(pt->stopBits, 1);
  EXPECT_TRUE(platform::parsePortText("COM4:"));
  for (const char* bad : {"COM5:2400", "COM1", "COM0:", "COM1:fast", "COM1:2400,X,8,1", "", "LPT1:"})
    EXPECT_FALSE(platform::parsePortText(bad)) << bad;

  const std::vector<std::string> lines = {"COM1=/dev/ttyUSB0", " com2 = stdio ", "COM3=fd:5", "COM4=telnet:7"};
  using K = platform::PortDevice::Kind;
  EXPECT_EQ(platform::deviceForPort(1, lines).path, "/dev/ttyUSB0");
  EXPECT_EQ(platform::deviceForPort(2, lines).kind, K::stdio);
  EXPECT_EQ(platform::deviceForPort(3, lines).fd, 5);
  EXPECT_EQ(platform::deviceForPort(4, lines).kind, K::telnet);
  // A port that PORTS.DEF does not name is the caller on standard input and output.
  EXPECT_EQ(platform::deviceForPort(2, {}).kind, K::stdio);
  EXPECT_EQ(platform::deviceForPort(2, {"COM1=/dev/ttyUSB0", "# notes", "", "CONSOLE=on"}).kind, K::stdio);
}

TEST(Ports, ALineThatNamesThePortButCannotBeRead_FailsRatherThanFallingBack) {
  for (const char* bad : {"COM1=garbage", "COM1=fd:4294967296", "COM1=fd:-1", "COM1=telnet:", "COM1=",
                          "COM1 /dev/ttyUSB0", "COM1=/dev/ttyUSB0     a serial modem", "com1 = fd:5x"}) {
    try {
      platform::deviceForPort(1, {"COM2=stdio", bad});
      ADD_FAILURE() << bad;
    } catch (const platform::IoError& e) {
      EXPECT_EQ(e.code, 64) << bad;
      EXPECT_NE(std::string(e.what()).find("COM1"), std::string::npos) << bad;
    }
    EXPECT_EQ(platform::deviceForPort(2, {"COM2=stdio", bad}).kind, platform::PortDevice::Kind::stdio) << bad;
  }
  EXPECT_EQ(platform::deviceForPort(1, {"COM10=/dev/null"}).kind, platform::PortDevice::Kind::stdio);  // another name altogether
}

// PORTS.DEF is looked for under its own name only: a missing file, another letter case or a link
// that leads nowhere gives every port its default, while a link to a file is followed as ever and
// what is there but cannot be read ends the call.
TEST(Ports, PortsFile_IsReadUnderItsOwnNameOnly) {
  TempDir dir;
  EXPECT_TRUE(platform::readPortsFile().empty());
  dir.write("ports.def", "COM1=stdio\n");
  EXPECT_TRUE(platform::readPortsFile().empty());
  ASSERT_EQ(symlink("nowhere.def", "PORTS.DEF"), 0);
  EXPECT_TRUE(platform::readPortsFile().empty());
  ASSERT_EQ(unlink("PORTS.DEF"), 0);
  ASSERT_EQ(symlink("ports.def", "PORTS.DEF"), 0);
  EXPECT_EQ(platform::readPortsFile(), std::vector<std::string>{"COM1=stdio"});
  ASSERT_EQ(unlink("PORTS.DEF"), 0);
  dir.write("PORTS.DEF", "COM1=fd:3\r\nCONSOLE=on\r\n");
  EXPECT_EQ(platform::readPortsFile(), (std::vector<std::string>{"COM1=fd:3", "CONSOLE=on"}));
  ASSERT_EQ(unlink("PORTS.DEF"), 0);
  ASSERT_EQ(mkdir("PORTS.DEF", 0755), 0);
  EXPECT_THROW(platform::readPortsFile(), platform::IoError);
}

TEST(Ports, ConsoleLine_TurnsTheSysopsConsoleOnOrOff_AndNothingElseReadsAsIt) {
  using S = platform::ConsoleSetting;
  const std::pair<std::vector<std::string>, S> cases[] = {
      {{}, S::unset},
      {{"COM1=stdio"}, S::unset},
      {{"COM1=stdio", "CONSOLE=on"}, S::on},
      {{" console = OFF "}, S::off},
      {{"# CONSOLE=on is how the sysop turns it on"}, S::unset},
  };
  for (const auto& [lines, want] : cases) EXPECT_EQ(platform::consoleSetting(lines), want) << lines.size();
  for (const char* bad : {"CONSOLE=yes", "CONSOLE=", "CONSOLE=on off"}) {
    try {
      platform::consoleSetting({bad});
      ADD_FAILURE() << bad;
    } catch (const platform::IoError& e) {
      EXPECT_EQ(e.code, 64) << bad;
    }
  }
}

TEST(Lines, ACallerWhoStopsReading_ShowsAsALostCarrierAtTheSendLimit) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int small = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  auto line = platform::openDevice({platform::PortDevice::Kind::fd, "", sv[0]}, {});
  // A socket a BBS may share keeps its own flags: the line asks for non-blocking calls one by one.
  EXPECT_EQ(fcntl(sv[0], F_GETFL) & O_NONBLOCK, 0);
  line->setSendLimit([] { return 300; });
  const auto start = std::chrono::steady_clock::now();
  line->send(std::string(1 << 20, 'x'));  // far more than the socket holds, and nobody reads
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.25);
  EXPECT_LT(waited, 2.0);
  EXPECT_LT(line->modemStatus(), 128);
  line->close();
  close(sv[1]);
}

TEST(Clock, TextsAndMidnight) {
  platform::ManualClock c(23, 59, 59);
  EXPECT_EQ(c.timeText(), "23:59:59");
  EXPECT_EQ(c.dateText(), "12-23-2026");
  const auto before = c.localSeconds();
  c.advanceSeconds(2);
  EXPECT_EQ(c.timeText(), "00:00:01");
  EXPECT_EQ(c.dateText(), "12-24-2026");
  EXPECT_EQ(c.localSeconds() - before, 2);
  EXPECT_EQ(c.millisUntil(c.runningSeconds() + 3), 3000);
  // Summer time moves the texts, not the running count the limits are measured on.
  c.moveZone(3600);
  EXPECT_EQ(c.timeText(), "01:00:01");
  EXPECT_EQ(c.millisUntil(c.runningSeconds() + 3), 3000);
}

namespace {

// Waits on a line as the door does, up to the time given: the line learns what poll() saw.
void waitOn(platform::CallerLine& line, int ms) {
  platform::NoKeyboard keyboard;
  platform::PollEvents events;
  events.wait(keyboard, &line, ms);
}

}  // namespace

namespace {

// Runs a check in a child of its own, where the door's signal handlers and what they note stay;
// the child's exit status says which step failed (0: none).
int inChild(const std::function<int()>& check, const std::function<void(pid_t)>& meanwhile = {}) {
  const pid_t child = fork();
  if (child == 0) _exit(check());
  if (child < 0) return -1;
  if (meanwhile) meanwhile(child);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// How long one wait of the door's, with no keyboard, took in milliseconds.
std::int64_t timedWait(platform::CallerLine* line, std::int64_t timeoutMs) {
  platform::NoKeyboard keyboard;
  platform::PollEvents events;
  const std::int64_t from = platform::steadyMillis();
  events.wait(keyboard, line, timeoutMs);
  return platform::steadyMillis() - from;
}

}  // namespace

// A far deadline sleeps on the wake-up instead of poll()'s timeout; it must still come on time,
// move to a nearer deadline, and leave nothing behind that cuts the next wait short.
TEST(Waits, AFarDeadline_WakesOnTime_FollowsANearerOne_AndLeavesNoWakeUpBehind) {
  EXPECT_EQ(inChild([] {
    platform::installSignalHandlers();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
    auto line = platform::openDevice({platform::PortDevice::Kind::fd, "", sv[0]}, {});
    if (write(sv[1], "k", 1) != 1) return 1;
    if (timedWait(line.get(), 20000) > 1000) return 2;  // the byte ends it; the wake-up is set for 20 s
    while (line->byteWaiting()) line->readByte();
    const std::int64_t nearer = timedWait(line.get(), 2300);
    if (nearer < 2250 || nearer > 3500) return 3;
    if (timedWait(line.get(), 150) < 140) return 4;  // the wake-up that came was taken
    if (timedWait(line.get(), 2100) < 2050) return 5;  // and is set afresh
    return 0;
  }), 0);
}

// A signal wakes a wait whose deadline is far off, and every wait after it, as does one that came
// before the wait began.
TEST(Waits, ASignal_WakesTheWaitAndEveryLaterOne) {
  EXPECT_EQ(inChild(
                [] {
                  platform::installSignalHandlers();
                  if (timedWait(nullptr, 20000) > 5000) return 1;
                  if (!platform::terminateSignalled()) return 2;
                  if (timedWait(nullptr, 20000) > 1000 || timedWait(nullptr, -1) > 1000) return 3;
                  return 0;
                },
                [](pid_t child) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(300));
                  kill(child, SIGTERM);
                }),
            0);
  EXPECT_EQ(inChild([] {
    platform::installSignalHandlers();
    raise(SIGHUP);
    if (!platform::hangupSignalled()) return 1;
    return timedWait(nullptr, 20000) > 1000 ? 2 : 0;
  }), 0);
}

// One wait serves a whole call, and holds what it watches from one wait to the next: a line on
// other descriptors must be watched in their place, and a line epoll cannot watch (/dev/null,
// always ready) is still waited on.
TEST(Waits, OneWait_FollowsTheLineItIsGiven_AndWaitsOnWhatEpollCannotWatch) {
  platform::NoKeyboard keyboard;
  platform::PollEvents events;
  int first[2], second[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, first), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
  auto one = platform::openDevice({platform::PortDevice::Kind::fd, "", first[0]}, {});
  auto two = platform::openDevice({platform::PortDevice::Kind::fd, "", second[0]}, {});
  const auto waited = [&](platform::CallerLine& line, std::int64_t ms) {
    const std::int64_t from = platform::steadyMillis();
    events.wait(keyboard, &line, ms);
    return platform::steadyMillis() - from;
  };
  ASSERT_EQ(write(first[1], "a", 1), 1);
  EXPECT_LT(waited(*one, 5000), 1000);
  EXPECT_EQ(one->readByte(), 'a');
  ASSERT_EQ(write(second[1], "b", 1), 1);
  EXPECT_LT(waited(*two, 5000), 1000);  // the second line's byte, not the first line's silence
  EXPECT_EQ(two->readByte(), 'b');
  EXPECT_GE(waited(*one, 150), 140);  // back on the first line, which has nothing
  const int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  auto nothing = platform::openDevice({platform::PortDevice::Kind::fd, "", null}, {});
  EXPECT_LT(waited(*nothing, 5000), 1000);
  EXPECT_FALSE(nothing->byteWaiting());  // the end of the file: the caller is gone
  EXPECT_LT(nothing->modemStatus(), 128);
  close(first[1]);
  close(second[1]);
}

namespace {

// In a child of its own: the door's handlers, no keyboard, the wait, and a line on a socket pair
// whose other end is the caller. The typing is taken only after the call's first wait.
struct TypingCall {
  platform::NoKeyboard keyboard;
  platform::PollEvents events;
  int caller = -1;
  std::unique_ptr<platform::CallerLine> line;
  std::string typed;
  explicit TypingCall(platform::PortDevice::Kind kind = platform::PortDevice::Kind::fd) {
    platform::installSignalHandlers();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
    caller = sv[1];
    line = platform::openDevice({kind, "", sv[0]}, {});
    events.wait(keyboard, line.get(), 0);  // the call's first wait, as a door's first screen makes
  }
  bool typeAlong(std::int64_t timeoutMs, std::size_t room = 255) {
    return events.typeAlong(keyboard, *line, timeoutMs, typed, room);
  }
  std::string echoed() const {
    char buf[64];
    const ssize_t n = recv(caller, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
};

}  // namespace

// A prompt's typing taken by the wait: each printable key echoed as it comes, and the wait ends at
// the first thing the door must see to, leaving a byte of another kind on the line.
TEST(Waits, TypingAlong_EchoesKeysAsTheyCome_AndEndsAtAnythingElse) {
  EXPECT_EQ(inChild([] {
    TypingCall t;
    if (!t.line) return 1;
    // Keys a few milliseconds apart, then Enter: all taken in one wait, Enter left.
    std::thread caller([&] {
      for (const char* k : {"x", "y", "\r"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        if (write(t.caller, k, 1) != 1) return;
      }
    });
    const bool took = t.typeAlong(20000);
    caller.join();
    if (!took || t.typed != "xy" || t.echoed() != "xy") return 2;
    if (!t.line->byteWaiting() || t.line->readByte() != '\r') return 3;
    // No more than room; what is left, printable or not, is not echoed.
    if (write(t.caller, "12345\x7f", 6) != 6) return 4;
    t.typed = "a";
    if (!t.typeAlong(20000, 3) || t.typed != "a123" || t.echoed() != "123") return 5;
    if (t.line->readByte() != '4' || t.line->readByte() != '5' || t.line->readByte() != 0x7f) return 6;
    // Keys the line has already read are taken before any wait.
    if (write(t.caller, "pq\r", 3) != 3) return 16;
    t.events.wait(t.keyboard, t.line.get(), 1000);
    t.typed.clear();
    if (!t.line->byteWaiting() || !t.typeAlong(20000) || t.typed != "pq" || t.echoed() != "pq") return 17;
    if (t.line->readByte() != '\r') return 18;
    // A near deadline is the door's own wait's; a far one ends the typing when it passes.
    t.typed.clear();
    if (t.typeAlong(1500)) return 7;
    const std::int64_t from = platform::steadyMillis();
    if (!t.typeAlong(2100) || !t.typed.empty()) return 8;
    const std::int64_t waited = platform::steadyMillis() - from;
    if (waited < 2050 || waited > 3500) return 9;
    // A hang-up ends it, the carrier gone.
    close(t.caller);
    if (!t.typeAlong(20000) || !t.typed.empty()) return 10;
    if (t.line->modemStatus() >= 128) return 11;
    // On a telnet line the caller's negotiation is no key.
    TypingCall telnet(platform::PortDevice::Kind::telnet);
    if (!telnet.line || telnet.echoed() != "\xff\xfb\x01\xff\xfb\x03") return 12;
    if (write(telnet.caller, "\xff\xfd\x01" "ab\r", 6) != 6) return 13;
    if (!telnet.typeAlong(20000) || telnet.typed != "ab" || telnet.echoed() != "ab") return 14;
    return telnet.line->readByte() == '\r' ? 0 : 15;
  }), 0);
  // A signal ends it at once.
  EXPECT_EQ(inChild(
                [] {
                  TypingCall t;
                  if (!t.line) return 1;
                  const std::int64_t from = platform::steadyMillis();
                  if (!t.typeAlong(20000)) return 2;
                  if (platform::steadyMillis() - from > 5000) return 3;
                  return platform::terminateSignalled() ? 0 : 4;
                },
                [](pid_t child) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(300));
                  kill(child, SIGTERM);
                }),
            0);
}

// What the door has queued goes out only once the wait is set up (its epoll set made, its wake-up
// armed), so that nothing of the door's is left to run when the caller's side wakes to it; and a
// prompt's typing sends it before the first echo, keys already read included.
TEST(Waits, TheQueuedScreenGoesOutLast_OnceTheWaitIsSetUp_AndBeforeAnyEcho) {
  EXPECT_EQ(inChild([] {
    TypingCall t;
    if (!t.line) return 1;
    const auto epollSets = [] {
      int sets = 0;
      for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec).string() == "anon_inode:[eventpoll]") ++sets;
      }
      return sets;
    };
    int sends = 0, setsAtSend = -1;
    bool armedAtSend = false;
    auto send = [&] {
      ++sends;
      setsAtSend = epollSets();
      itimerspec left{};
      armedAtSend = timerfd_gettime(platform::signalWakeFd(), &left) == 0 &&
                    (left.it_value.tv_sec != 0 || left.it_value.tv_nsec != 0);
      t.line->send("screen>");
    };
    std::thread caller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (write(t.caller, "k", 1) != 1) return;
    });
    t.events.wait(t.keyboard, t.line.get(), 20000, platform::SendFirst(send));
    caller.join();
    if (sends != 1 || setsAtSend != 1 || !armedAtSend) return 2;
    if (t.echoed() != "screen>" || !t.line->byteWaiting() || t.line->readByte() != 'k') return 3;
    // Keys the line holds already are echoed after the prompt, in the same order on the line.
    if (write(t.caller, "ab\r", 3) != 3) return 4;
    t.events.wait(t.keyboard, t.line.get(), 1000);
    sends = 0;
    if (!t.line->byteWaiting() || !t.events.typeAlong(t.keyboard, *t.line, 20000, t.typed, 255, platform::SendFirst(send)))
      return 5;
    if (sends != 1 || !armedAtSend || t.typed != "ab") return 6;
    return t.echoed() == "screen>ab" ? 0 : 7;
  }), 0);
}

TEST(Lines, SocketLine_HasCarrierUntilThePeerHangsUp) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto line = platform::openDevice({platform::PortDevice::Kind::fd, "", sv[0]}, {});
  EXPECT_GE(line->modemStatus(), 128);
  line->send("hello");
  char buf[16] = {};
  EXPECT_EQ(read(sv[1], buf, sizeof buf), 5);
  ASSERT_EQ(write(sv[1], "k", 1), 1);
  waitOn(*line, 100);
  EXPECT_TRUE(line->byteWaiting());
  EXPECT_EQ(line->readByte(), 'k');
  close(sv[1]);
  waitOn(*line, 100);  // the hang-up wakes the wait
  EXPECT_LT(line->modemStatus(), 128);
  line->send("into the void");  // no signal, no failure: the carrier is simply gone
  line->close();
}

TEST(Lines, TelnetLine_TakesOutNegotiation_AndDoublesIac) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto line = platform::openDevice({platform::PortDevice::Kind::telnet, "", sv[0]}, {});
  char buf[256];
  const ssize_t offered = read(sv[1], buf, sizeof buf);  // WILL ECHO, WILL SGA
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(offered)), "\xff\xfb\x01\xff\xfb\x03");
  const std::string in = std::string("\xff\xfd\x01" "a\xff\xff" "b\r\0c\r\nd", 13);
  ASSERT_EQ(write(sv[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
  std::string got;
  for (int i = 0; i < 100 && got.size() < 7; ++i) {
    waitOn(*line, 10);
    while (line->byteWaiting()) got.push_back(static_cast<char>(line->readByte()));
  }
  EXPECT_EQ(got, "a\xff" "b\rc\rd");
  line->send("x\xffy");
  const ssize_t n = read(sv[1], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "x\xff\xffy");
  // What the caller's client asks, and what the door answers: each request once, never a loop.
  using namespace std::string_literals;
  const std::pair<std::string, std::string> talks[] = {
      {"\xff\xfd\x01"s, ""s},                       // DO ECHO: already offered
      {"\xff\xfd\x00"s, "\xff\xfb\x00"s},            // DO BINARY: WILL
      {"\xff\xfd\x00"s, ""s},                       // asked again: no second answer
      {"\xff\xfd\x1f"s, "\xff\xfc\x1f"s},            // DO NAWS: WONT
      {"\xff\xfb\x18"s, "\xff\xfe\x18"s},            // WILL TERMINAL-TYPE: DONT
      {"\xff\xfb\x03"s, "\xff\xfd\x03"s},            // WILL SGA: DO
      {"\xff\xfb\x01"s, "\xff\xfe\x01"s},            // WILL ECHO: the door echoes, DONT
      {"\xff\xfe\x01"s, "\xff\xfc\x01"s},            // DONT ECHO: WONT
      {"\xff\xfa\x18\x00xterm\xff\xff\xff\xf0"s, ""s},  // a subnegotiation is passed over
  };
  for (const auto& [from, answer] : talks) {
    ASSERT_EQ(write(sv[1], from.data(), from.size()), static_cast<ssize_t>(from.size()));
    waitOn(*line, 100);
    EXPECT_FALSE(line->byteWaiting()) << from;
    std::string got;
    for (int i = 0; i < 20 && got.size() < answer.size(); ++i) {
      pollfd p{sv[1], POLLIN, 10};
      if (poll(&p, 1, 10) > 0) {
        const ssize_t k = read(sv[1], buf, sizeof buf);
        if (k > 0) got.append(buf, static_cast<std::size_t>(k));
      }
    }
    EXPECT_EQ(got, answer) << from.size();
  }
  // The subnegotiation ended at its IAC SE: what comes after is the caller's again.
  ASSERT_EQ(write(sv[1], "\xff\xfa\x18\x01\xff\xf0ok", 8), 8);
  waitOn(*line, 100);
  std::string typed;
  while (line->byteWaiting()) typed.push_back(static_cast<char>(line->readByte()));
  EXPECT_EQ(typed, "ok");
  close(sv[1]);
  waitOn(*line, 100);
  EXPECT_LT(line->modemStatus(), 128);
}

TEST(Files, LongLines_KeepTheirFirstBytes_AndTheLinesAfterThemStillCount) {
  TempDir dir;
  dir.write("long.txt", std::string(3 * platform::kLineCap + 7, 'x') + "\r\nsecond\nthird");
  const auto lines = platform::readLines("long.txt", 35);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(platform::kLineCap, 'x'));
  EXPECT_EQ(lines[1], "second");
  EXPECT_EQ(lines[2], "third");
  EXPECT_EQ(platform::readLines("long.txt", 2).size(), 2u);  // only what is asked for is kept
  // In pieces, the whole line comes through, and a CR at a cut still ends it with its LF.
  dir.write("cut.txt", std::string(platform::kLineCap - 1, 'y') + "\r\nz");
  platform::LineReader reader("cut.txt");
  std::string piece, whole;
  bool ended = false;
  while (reader.nextPiece(piece, ended)) whole += piece + (ended ? "|" : "");
  EXPECT_EQ(whole, std::string(platform::kLineCap - 1, 'y') + "|z|");
}

TEST(Files, FilesThatAreNotRegular_FailAtOnce_WithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  mkdir("folder", 0755);
  for (const char* name : {"fifo", "/dev/zero", "folder"}) {
    EXPECT_THROW(platform::readLines(name, 35), platform::IoError) << name;
    EXPECT_THROW(platform::readFile(name, 1000), platform::IoError) << name;
    EXPECT_THROW(platform::FileLock lock(name), platform::IoError) << name;
  }
  // door.err as a FIFO with no reader, or as a device: refused, and nothing waits.
  EXPECT_THROW(platform::appendToFile("fifo", "line\r\n"), platform::IoError);
  EXPECT_THROW(platform::appendToFile("/dev/null", "line\r\n"), platform::IoError);
}

TEST(Files, Replace_KeepsALinkedTable_ItsModeAndOwner_AndTheSysopsOwnFiles) {
  TempDir dir;
  mkdir("shared", 0755);
  dir.write("shared/HISCORE", "old");
  chmod("shared/HISCORE", 0664);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown("shared/HISCORE", 65534, 65534), 0);
  }
  ASSERT_EQ(symlink("shared/HISCORE", "HISCORE"), 0);
  for (const char* keep : {"HISCORE.backup", "HISCORE.2024q1", "shared/HISCORE.backup"}) dir.write(keep, "mine");
  dir.write("shared/HISCORE.Ab12Cd.zmbnew", "half written");  // a killed node's temporary file

  platform::TableFile("HISCORE").removeAbandonedTemporaries();
  platform::replaceFile("HISCORE", "new");

  struct stat link{}, target{};
  ASSERT_EQ(lstat("HISCORE", &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(stat("shared/HISCORE", &target), 0);
  EXPECT_EQ(dir.read("shared/HISCORE"), "new");
  EXPECT_EQ(target.st_mode & 07777, 0664u);
  if (root) {
    EXPECT_EQ(target.st_uid, 65534u);
    EXPECT_EQ(target.st_gid, 65534u);
  }
  for (const char* keep : {"HISCORE.backup", "HISCORE.2024q1", "shared/HISCORE.backup"}) EXPECT_EQ(dir.read(keep), "mine") << keep;
  EXPECT_FALSE(dir.exists("shared/HISCORE.Ab12Cd.zmbnew"));
}

TEST(Files, AbandonedTemporaries_InAFolderOfThousandsOfNames_AreAllRemoved_AndNothingElse) {
  // More names than one read of the folder brings back: the clean-up must see every batch.
  TempDir dir;
  dir.write("HISCORE", "table");
  char name[64];
  for (int i = 0; i < 1500; ++i) {
    std::snprintf(name, sizeof name, "HISCORE.x%05d.zmbnew", i);
    dir.write(name, "half written");
    std::snprintf(name, sizeof name, "HISCORE.keep%05d", i);
    dir.write(name, "mine");
  }
  // A name asked for in another letter case is found wherever the folder lists it.
  EXPECT_EQ(platform::readLines("hiscore.KEEP01499", 1), std::vector<std::string>{"mine"});
  platform::TableFile("HISCORE").removeAbandonedTemporaries();
  std::size_t kept = 0, temporaries = 0;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string n = e.path().filename().string();
    if (n.find(".zmbnew") != std::string::npos) ++temporaries;
    else if (n.rfind("HISCORE.keep", 0) == 0) ++kept;
  }
  EXPECT_EQ(temporaries, 0u);
  EXPECT_EQ(kept, 1500u);
  EXPECT_EQ(dir.read("HISCORE"), "table");
}

TEST(Files, ALinkPlantedByAnotherUser_IsNotFollowed_AndItsTargetIsLeftAlone) {
  TempDir dir;
  std::string table;
  for (int i = 0; i < 20; ++i) table += "root:x:0:0:root:/root:/bin/bash\n";
  dir.write("passwd", table);  // a file of the door's user (root's, when the door runs as root)
  ASSERT_EQ(symlink("passwd", "HISCORE"), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(lchown("HISCORE", 65534, 65534), 0);  // planted by a user who may write the folder
  } else {
    ASSERT_EQ(unlink("HISCORE"), 0);
    ASSERT_EQ(symlink("/etc/passwd", "HISCORE"), 0);  // planted by this user against root's file
  }
  for (const auto& attempt : std::vector<std::function<void()>>{
           [] { platform::TableFile("HISCORE").read(4096); }, [] { platform::replaceFile("HISCORE", "new"); }}) {
    try {
      attempt();
      ADD_FAILURE() << "the link was followed";
    } catch (const platform::IoError& e) {
      EXPECT_EQ(e.code, 70);
    }
  }
  EXPECT_EQ(dir.read("passwd"), table);
  // A link of the file's own owner, and a plain file, are fine.
  ASSERT_EQ(unlink("HISCORE"), 0);
  ASSERT_EQ(symlink("passwd", "HISCORE"), 0);
  EXPECT_EQ(platform::TableFile("HISCORE").read(4096), table);
  EXPECT_EQ(platform::TableFile("passwd").read(4096), table);
}

TEST(Files, AFolderSwappedForALinkAfterTheTableIsNamed_ChangesNothing) {
  // The table's folder is held from the moment it is named: the lock, the temporary file and the
  // rename all land in the folder that was checked, not in the one a link now names.
  TempDir dir;
  mkdir("d", 0755);
  mkdir("elsewhere", 0755);
  dir.write("d/table", "the table");
  dir.write("elsewhere/table", "not the table");
  ASSERT_EQ(symlink("d/table", "HISCORE"), 0);
  const platform::TableFile table("HISCORE");
  ASSERT_EQ(rename("d", "d.held"), 0);
  ASSERT_EQ(symlink("elsewhere", "d"), 0);
  {
    platform::FileLock lock(table, 1);
    EXPECT_EQ(table.read(4096), "the table");
    table.replace("new");
  }
  EXPECT_EQ(dir.read("d.held/table"), "new");
  EXPECT_TRUE(dir.exists("d.held/table.zmblock"));
  EXPECT_EQ(dir.read("elsewhere/table"), "not the table");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("elsewhere")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"table"});
  // Named afresh, the link through the swapped folder is refused: a link on the way to a folder
  // is followed only when it is root's, in a folder of root's.
  if (geteuid() != 0) {
    try {
      platform::TableFile again("HISCORE");
      ADD_FAILURE() << "the folder link was followed";
    } catch (const platform::IoError& e) {
      EXPECT_EQ(e.code, 70);
    }
  }
}

TEST(Files, Replace_InAFolderItMayNotWrite_RewritesTheFileInPlace) {
  TempDir dir;
  mkdir("locked", 0755);
  dir.write("locked/HISCORE", "old table");
  chmod("locked/HISCORE", 0666);
  chmod("locked", 0555);
  if (platform::writable("locked")) {
    chmod("locked", 0755);
    GTEST_SKIP() << "running with rights that ignore file modes";
  }
  platform::replaceFile("locked/HISCORE", "new");
  EXPECT_EQ(dir.read("locked/HISCORE"), "new");
  chmod("locked", 0755);
}

TEST(Files, LockWait_GivesUpAfterItsLimit_WithPermissionDenied) {
  TempDir dir;
  dir.write("HISCORE", "table");
  chmod("HISCORE", 0664);
  auto holder = std::make_unique<platform::FileLock>("HISCORE", 1);  // a stuck node holds the table
  // The lock is a file of the door's own beside the table, as writable as the table, and a
  // record lock on it, as NFS carries them.
  struct stat lockFile{};
  ASSERT_EQ(stat("HISCORE.zmblock", &lockFile), 0);
  EXPECT_EQ(lockFile.st_mode & 0777, 0664u);
  const int other = open("HISCORE.zmblock", O_RDWR);
  struct flock probe{};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(other, F_OFD_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_type, F_WRLCK);
  close(other);
  EXPECT_EQ(dir.read("HISCORE"), "table");
  const auto start = std::chrono::steady_clock::now();
  try {
    platform::FileLock lock("HISCORE", 1);
    FAIL() << "the lock was taken";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.code, 70);
  }
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 3.0);
  holder.reset();
  platform::FileLock free("HISCORE", 1);  // once released, it is taken at once
}

TEST(Files, EndsWithLineEnd) {
  TempDir dir;
  const std::pair<const char*, bool> cases[] = {{"", true}, {"a\r\n", true}, {"a\n", true}, {"a", false}, {"a\r", false}};
  for (auto [bytes, ends] : cases) {
    dir.write("f", bytes);
    EXPECT_EQ(platform::endsWithLineEnd("f"), ends) << bytes;
  }
}

TEST(Lines, SerialDevice_ClearsTheFlowControlItWasLeftWith) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios t{};
  tcgetattr(slave, &t);
  t.c_cflag |= CRTSCTS;
  t.c_iflag |= IXON | IXOFF | IXANY;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
  auto line = platform::openDevice({platform::PortDevice::Kind::device, name, -1}, *platform::parsePortText("COM1:2400,N,8,1,CS,DS,CD"));
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_iflag & (IXON | IXOFF | IXANY), 0u);
  EXPECT_EQ(after.c_cflag & CRTSCTS, 0u);
  // XOFF and XON from the caller arrive as bytes and stop nothing.
  ASSERT_EQ(write(master, "\x13\x11", 2), 2);
  line->send("still sending");
  char buf[64];
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read(master, buf, sizeof buf), 13);
  std::string got;
  for (int i = 0; i < 100 && got.size() < 2; ++i) {
    waitOn(*line, 10);
    while (line->byteWaiting()) got.push_back(static_cast<char>(line->readByte()));
  }
  EXPECT_EQ(got, "\x13\x11");
  line->close();
  close(slave);
  close(master);
}

TEST(Charset, EveryPcByteFrom0x80_GoesOutAsItsCharacter_AndComesBackAsTheSameByte) {
  // A few glyphs as the PC draws them, then every byte both ways.
  const std::pair<unsigned char, const char*> known[] = {
      {0x80, "\u00C7"}, {0xAE, "\u00AB"}, {0xB0, "\u2591"}, {0xC9, "\u2554"}, {0xCD, "\u2550"},
      {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xF8, "\u00B0"}, {0xFF, "\u00A0"}};
  for (auto [byte, utf8] : known)
    EXPECT_EQ(platform::cp437ToUtf8(std::string(1, static_cast<char>(byte))), utf8) << int(byte);
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string out = platform::cp437ToUtf8(std::string(1, static_cast<char>(b)));
    EXPECT_GE(out.size(), 2u) << b;
    std::string back;
    platform::Utf8Decoder().take(out, back);
    EXPECT_EQ(back, std::string(1, static_cast<char>(b))) << b;
  }
  // Escape sequences, line ends, form feed, backspace and bell stay as they are.
  const std::string controls = "\x1b[1;33;40mHi\r\n\f\b \b\a\x1b[6n";
  EXPECT_EQ(platform::cp437ToUtf8(controls), controls);
}

TEST(Charset, TypedUtf8_OneKeyAPcByte_AndWhatHasNoPcFormIsAQuestionMark) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc\r", "abc\r"},
      {"\xC3\xA9", "\x82"},                  // é
      {"\xE2\x82\xAC", "?"},                 // € has no PC form
      {"\xF0\x9F\x98\x80x", "?x"},           // nor has an emoji
      {"\xC3x", "?x"},                       // a character broken off
      {"\xA9", "?"},                         // a continuation byte alone
      {"\xC0\xAF", "??"},                    // an overlong form
      {"\x7f\b", "\x7f\b"},
  };
  for (const auto& [in, want] : cases) {
    std::string got;
    platform::Utf8Decoder().take(in, got);
    EXPECT_EQ(got, want) << in;
  }
  // A character split across two reads waits for its second byte.
  platform::Utf8Decoder d;
  std::string got;
  d.take("\xE2\x95", got);
  EXPECT_EQ(got, "");
  d.take("\x94", got);
  EXPECT_EQ(got, "\xC9");  // ╔
}

TEST(Charset, CursorReports_AreTakenOut_AndTellUtf8FromThePcsOwn) {
  struct Case {
    std::string answers;
    bool utf8;
    std::string rest;
  };
  const Case cases[] = {
      {"\x1b[3;1R\x1b[3;2R", true, ""},
      {"\x1b[3;1R\x1b[3;3R", false, ""},
      {"x\x1b[10;40Ry\x1b[10;41R\r", true, "xy\r"},  // keys typed in between are kept
      {"\x1b[3;1R", false, ""},                      // one answer only
      {"", false, ""},
      {"\x1b[A\x1b[3;1R\x1b[3;2", false, "\x1b[A"},   // an arrow key, an answer cut off
      {"\x1b[3;80R\x1b[4;1R", false, ""},            // wrapped: not one column on
  };
  for (const auto& c : cases) {
    const auto a = platform::takeCursorReports(c.answers);
    EXPECT_EQ(platform::answersShowUtf8(a), c.utf8) << c.answers;
    EXPECT_EQ(a.rest, c.rest) << c.answers;
  }
}

TEST(Ports, CharsetLine_ReadsAsTheSysopWroteIt) {
  using C = platform::Charset;
  const std::pair<std::vector<std::string>, C> cases[] = {
      {{}, C::cp437}, {{"CHARSET=cp437"}, C::cp437}, {{"charset = UTF-8"}, C::utf8}, {{"CHARSET=auto", "COM1=stdio"}, C::automatic}};
  for (const auto& [lines, want] : cases) EXPECT_EQ(platform::charsetSetting(lines), want);
  EXPECT_THROW(platform::charsetSetting({"CHARSET=latin1"}), platform::IoError);
  // Ports' values in any case, as a DOS-minded sysop types them; a device path as written.
  EXPECT_EQ(platform::deviceForPort(1, {"COM1=STDIO"}).kind, platform::PortDevice::Kind::stdio);
  EXPECT_EQ(platform::deviceForPort(2, {"com2=Telnet:7"}).fd, 7);
  EXPECT_EQ(platform::deviceForPort(3, {"COM3=/dev/ttyUSB0"}).path, "/dev/ttyUSB0");
  EXPECT_NO_THROW(platform::checkPortsFile({"COM1=Stdio", "CHARSET=UTF-8", "CONSOLE=On"}));
  for (const char* bad : {"CONSOLE=yes", "CHARSET=latin1", "COM4=modem"})
    EXPECT_THROW(platform::checkPortsFile({"COM1=stdio", bad}), platform::IoError) << bad;
}

TEST(Charset, ACursorReportAfterTheProbeGaveUp_IsNeverAKey_WholeOrInPieces) {
  // A terminal on a slow link answers after the probe's wait: the reports come among the keys,
  // or split across reads, and are taken out; a lone Escape is still a key.
  const std::vector<std::vector<std::string>> arrivals = {
      {"\x1b[4;1R\x1b[4;2R\r"},
      {"a\x1b[4;1", "R\x1b[", "4;2Rb\r"},
      {"\x1b", "x\r"},
  };
  const std::string want[] = {"\r", "ab\r", "\x1bx\r"};
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    auto memory = std::make_unique<platform::MemoryLine>();
    platform::MemoryLine& raw = *memory;
    platform::CharsetLine line(std::move(memory), platform::Charset::automatic);
    line.startCall(true, 0);  // no answer in time: a PC terminal
    std::string keys;
    for (const std::string& piece : arrivals[i]) {
      raw.callerTypes(piece);
      while (line.byteWaiting()) keys.push_back(static_cast<char>(line.readByte()));
    }
    EXPECT_EQ(keys, want[i]) << i;
  }
}

TEST(Charset, CharsetLine_TranslatesBothWays_AndItsProbeLeavesTheCallersKeys) {
  struct Case {
    platform::Charset charset;
    bool ansi;
    std::string typedDuringProbe;  // what the caller's terminal sent before the game read a key
    bool utf8;
  };
  using C = platform::Charset;
  const Case cases[] = {
      {C::utf8, false, "", true},
      {C::cp437, true, "", false},
      {C::automatic, true, "\x1b[5;1Rp\x1b[5;2R", true},
      {C::automatic, true, "\x1b[5;1R\x1b[5;3Rp", false},
      {C::automatic, true, "p", false},   // no answer at all
      {C::automatic, false, "p", false},  // a plain caller is never asked
  };
  for (const auto& c : cases) {
    auto memory = std::make_unique<platform::MemoryLine>();
    platform::MemoryLine& raw = *memory;
    platform::CharsetLine line(std::move(memory), c.charset);
    raw.callerTypes(c.typedDuringProbe);
    line.startCall(c.ansi, 0);
    EXPECT_EQ(line.sendsUtf8(), c.utf8);
    EXPECT_EQ(raw.sent.find("\x1b[6n") != std::string::npos, c.charset == C::automatic && c.ansi);
    raw.sent.clear();
    line.send("\xC9\xCD\xBB\r\n");
    EXPECT_EQ(raw.sent, c.utf8 ? "\u2554\u2550\u2557\r\n" : "\xC9\xCD\xBB\r\n");
    raw.callerTypes(c.utf8 ? "\xC3\xA9\r" : "\x82\r");
    std::string keys;
    while (line.byteWaiting()) keys.push_back(static_cast<char>(line.readByte()));
    const std::string before = c.typedDuringProbe.empty() ? "" : "p";
    EXPECT_EQ(keys, before + "\x82\r");
  }
}
