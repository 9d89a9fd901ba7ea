// The five drop-file readers: what each takes from its drop file and the
// port text it opens the caller's line with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "DoorHarness.h"
#include "platform/Lines.h"

namespace {

// Checks how a door turns a board's drop file into caller data, a port text and an opened line.
// Most tests write ZMB.CFG and a drop file into the harness folder, replace startGame with a
// callback that exits at once, call run with a switch such as /RY, and then look at the caller
// record and the recorded port texts. Drop files are given as maps from line number to text, and
// the gaps become empty lines: {1, 6} gives six lines with 2 to 5 blank. The DOOR32.SYS tests that
// hand over real descriptors use the platform's own line opener instead of the recording one, so
// ownership and terminal settings are checked on live sockets and ptys.
std::string fileOf(const std::map<int, std::string>& lines, const char* eol = "\r\n") {
  int last = lines.empty() ? 0 : lines.rbegin()->first;
  std::string text;
  for (int n = 1; n <= last; ++n) {
    auto it = lines.find(n);
    text += (it == lines.end() ? std::string() : it->second) + eol;
  }
  return text;
}

// One row of the reader table: the switch and files that go in, then what the caller record must
// hold after decoding. The fields are filled by position, so a new field has to be added to each
// row at the same place.
struct ReaderCase {
  const char* name;
  const char* switchText;
  const char* dropName;
  std::string locked;  // configuration line 5
  std::map<int, std::string> drop;
  // expected
  std::string userName;
  // Compared as a number with the caller record: 1 for a local call, 0 for a remote one. The local
  // rows also expect "Local" as the speed and no port text.
  int isLocal;
  std::string speedDisplay;
  std::string portText;  // empty: no port opened
  bool ansi;
  // Register addresses the reader must store: 1020 and 1022 for COM1, 764 and 766 for COM2. The
  // third port takes its pair from COM3.DEF, while local calls and DOOR32.SYS lines expect 0 for
  // both.
  int control, status;
};

const ReaderCase kCases[] = {
    {"RyBBS plain 8N1", "/RY", "CURRUSER.BBS", "NO",
     {{1, "Huge Harry"}, {6, "2"}, {7, "2400"}, {9, "8"}, {13, "30"}, {14, "NONE"}},
     "Huge Harry", 0, "2400", "COM2:2400,N,8,1,CS,DS,CD", false, 764, 766},
    {"RyBBS 19200 becomes 9600, ANSI, 7E1", "/RY", "CURRUSER.BBS", "NO",
     {{1, "Jerry"}, {6, "1"}, {7, "19200"}, {9, "7"}, {13, "30"}, {14, "ANSI"}},
     "Jerry", 0, "9600", "COM1:9600,E,7,1,CS,DS,CD", true, 1020, 1022},
    {"RyBBS third port from COM3.DEF", "/RY", "CURRUSER.BBS", "NO",
     {{1, "Jerry"}, {6, "3"}, {7, "1200"}, {13, "30"}},
     "Jerry", 0, "1200", "COM3:1200", false, 1004, 1006},
    {"Wildcat local mark wins over the port", "/WC", "CALLINFO.BBS", "NO",
     {{1, "Sue"}, {2, "0"}, {6, "COLOR"}, {28, "LOCAL"}, {29, "COM2"}},
     "Sue", 1, "Local", "", false, 0, 0},
    {"Wildcat locked speed opens the port, status shows connect", "/WC", "CALLINFO.BBS", "19200",
     {{1, "Sue"}, {2, "2"}, {6, "COLOR"}, {27, "8N1"}, {28, "REMOTE"}, {29, "COM1"}},
     "Sue", 0, "1200", "COM1:19200,N,8,1,CS,DS,CD", true, 1020, 1022},
    {"Wildcat locked 'no' in any case, unknown speed code", "/WC", "CALLINFO.BBS", "no",
     {{1, "Sue"}, {2, "7"}, {6, "MONO"}, {29, "COM2"}},
     "Sue", 0, "", "COM2:", false, 764, 766},
    {"Phoenix 38400 becomes 19200, trailing blanks off the name", "/PH", "INFO.BBS", "NO",
     {{1, "Ann Lee   "}, {2, "38400"}, {3, "2"}, {5, "FALSE"}, {7, "20"}, {8, "  TRUE "}, {9, "E71"}},
     "Ann Lee", 0, "19200", "COM2:19200,E,7,1,CS,DS,CD", true, 764, 766},
    {"Phoenix local", "/PH", "INFO.BBS", "NO",
     {{1, "Ann"}, {3, "1"}, {5, "TRUE"}},
     "Ann", 1, "Local", "", false, 0, 0},
    {"DOOR.SYS COM0: is local", "/GP", "DOOR.SYS", "NO",
     {{1, "COM0:"}, {2, "2400"}, {10, "Jane Doe  "}, {19, "45"}, {20, "GR"}},
     "Jane Doe", 1, "Local", "", false, 0, 0},
    {"DOOR.SYS 7E framing, colour not asked", "/GP", "DOOR.SYS", "NO",
     {{1, "COM2:"}, {2, "57600"}, {10, "Jane Doe"}, {19, "45"}, {20, "7E"}},
     "Jane Doe", 0, "38400", "COM2:38400,E,7,1,CS,DS,CD", false, 764, 766},
    {"DORINFO1 15 characters: character 11", "/QB", "DORINFO1.DEF", "19200",
     {{4, "COM1"}, {5, "2400 BAUD,N,8,1"}, {7, "JOE  "}, {8, "SMITH  "}, {10, "1"}, {12, "60"}},
     "JOE SMITH", 0, "2400", "COM1:2400,N,8,1,CS,DS,CD", true, 1020, 1022},
    {"DORINFO1 16 characters: character 12", "/QB", "DORINFO1.DEF", "NO",
     {{4, "COM2"}, {5, "19200 BAUD,E,7,1"}, {7, "JOE"}, {8, "SMITH"}, {10, "0"}},
     "JOE SMITH", 0, "19200", "COM2:19200,E,7,1,CS,DS,CD", false, 764, 766},
    {"DORINFO1 14 characters: no options", "/QB", "DORINFO1.DEF", "NO",
     {{4, "COM2"}, {5, "300 BAUD,N,8,1"}, {7, "JOE"}, {8, "SMITH"}},
     "JOE SMITH", 0, "300", "COM2:300", false, 764, 766},
    {"DOOR.SYS name with escape and control bytes: the PC's own characters stay", "/GP", "DOOR.SYS", "NO",
     {{1, "COM1:"}, {2, "2400"}, {10, "\x1b[2JEvil\x07\x0c\x7f\x8e\x1b]0;x"}, {19, "45"}, {20, "NG"}},
     "[2JEvil\x8e]0;x", 0, "2400", "COM1:2400,N,8,1,CS,DS,CD", false, 1020, 1022},
    {"DOOR.SYS COM1 without its colon, as boards of today write it", "/GP", "DOOR.SYS", "NO",
     {{1, "COM1"}, {2, "38400"}, {10, "Jane Doe"}, {19, "45"}, {20, "GR"}},
     "Jane Doe", 0, "38400", "COM1:38400,N,8,1,CS,DS,CD", true, 1020, 1022},
    {"DOOR.SYS COM0 without its colon is local", "/GP", "DOOR.SYS", "NO",
     {{1, "COM0"}, {2, "38400"}, {10, "Jane Doe"}, {19, "45"}},
     "Jane Doe", 1, "Local", "", false, 0, 0},
    {"DOOR32.SYS telnet, ANSI, trailing blanks", "/32", "DOOR32.SYS", "NO",
     {{1, "2 "}, {2, "5"}, {3, "38400"}, {4, "Mystic 1.12"}, {5, "1"}, {6, "Huge Harry  "}, {7, "harry"}, {8, "20"},
      {9, "45 "}, {10, "1"}, {11, "3"}},
     "Huge Harry", 0, "38400", "TELNET:5", true, 0, 0},
    {"DOOR32.SYS serial, plain, no line 11, the speed locked", "/32", "DOOR32.SYS", "19200",
     {{1, "1"}, {2, "7"}, {3, "2400"}, {6, "Ann Lee"}, {7, "ann"}, {9, "30"}, {10, "0"}},
     "Ann Lee", 0, "2400", "SERIAL:7:19200", false, 0, 0},
    {"DOOR32.SYS serial keeps the device's speed when none is locked", "/32", "DOOR32.SYS", "NO",
     {{1, "1"}, {2, "7"}, {3, "2400"}, {6, "Ann Lee"}, {9, "30"}, {10, "4"}},
     "Ann Lee", 0, "2400", "SERIAL:7:", true, 0, 0},
    {"DOOR32.SYS empty real name: the handle", "/32", "DOOR32.SYS", "NO",
     {{1, "2"}, {2, "9"}, {3, "0"}, {6, ""}, {7, "Zorro"}, {9, "60"}, {10, "1"}},
     "Zorro", 0, "0", "TELNET:9", true, 0, 0},
    {"DOOR32.SYS local", "/32", "DOOR32.SYS", "NO",
     {{1, "0"}, {2, "0"}, {3, "0"}, {6, "Sysop Sam"}, {9, "90"}, {10, "1"}},
     "Sysop Sam", 1, "Local", "", false, 0, 0},
    {"DORINFO1 handle as the first name and no last name, as WWIV writes it", "/QB", "DORINFO1.DEF", "NO",
     {{4, "COM1"}, {5, "38400 BAUD,N,8,1"}, {7, "CALLERTWO"}, {8, ""}, {10, "2"}},
     "CALLERTWO", 0, "38400", "COM1:38400,N,8,1,CS,DS,CD", false, 1020, 1022},
    {"DORINFO1 COM0 is local", "/QB", "DORINFO1.DEF", "NO",
     {{4, "COM0"}, {7, "JOE"}, {8, "SMITH"}},
     "JOE SMITH", 1, "Local", "", false, 0, 0},
};

}  // namespace

TEST(DropFiles, EachReader_DecodesItsDropFile) {
  for (const auto& c : kCases) {
    // Each row runs with CR LF and with bare LF, in the configuration, the drop file and COM3.DEF
    // alike, so a carriage return left on a value would show up as a mismatch.
    for (const char* eol : {"\r\n", "\n"}) {
      DoorHarness h;
      h.dir.write("ZMB.CFG", std::string("The BBS") + eol + "Sys" + eol + "Op" + eol + c.dropName + eol + c.locked + eol);
      h.dir.write(c.dropName, fileOf(c.drop, eol));
      // Written for all rows, though just the third-port row expects its values: control address
      // first, status address second.
      h.dir.write("COM3.DEF", std::string("1004") + eol + "1006" + eol);
      door::Door* seen = nullptr;
      // Stands in for the game: it is reached once the drop file has been decoded and any port
      // opened, notes the door and ends the run.
      h.door->startGame = [&](door::Door& d) {
        seen = &d;
        d.closeAndExit();
      };
      h.door->run(std::string("ZMB.CFG ") + c.switchText);
      // A null pointer means that the run ended before the game began. Stop here, since the checks
      // below would compare a record that was never fully filled.
      ASSERT_NE(seen, nullptr) << c.name;
      const auto& r = h.door->caller;
      EXPECT_EQ(r.bbsName, "The BBS") << c.name;
      EXPECT_EQ(r.userName, c.userName) << c.name;
      EXPECT_EQ(r.isLocal, c.isLocal) << c.name;
      EXPECT_EQ(r.speedDisplay, c.speedDisplay) << c.name;
      // An empty portText stands for an empty list, not for a list holding one empty string: no
      // attempt to open a port may have been recorded.
      EXPECT_EQ(h.portTexts, c.portText.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.portText})
          << c.name;
      // Colour is judged by its effect: the first colour escape has text just when ANSI is on.
      EXPECT_EQ(!h.door->colourEscapes[0].empty(), c.ansi) << c.name;
      EXPECT_EQ(r.modemControlPort, c.control) << c.name;
      EXPECT_EQ(r.modemStatusPort, c.status) << c.name;
    }
  }
}

TEST(DropFiles, LinesPast35_AreReadAndDropped) {
  DoorHarness h;
  std::string lines;
  for (int n = 1; n <= 40; ++n) lines += "line " + std::to_string(n) + "\r\n";
  h.dir.write("DROP", lines);
  h.door->readDropLines("DROP");
  EXPECT_EQ(h.door->caller.dropLines[35], "line 35");
}

// Startup failures end with status 1, a message on the local screen and an entry in door.err. They
// happen before a usable caller line exists, so nothing may be sent to the caller.
TEST(DropFiles, Failures_ReachTheTrap_OnTheLocalScreenOnly) {
  struct Case {
    const char* name;
    std::string config;
    std::string drop;
    const char* message;  // the named message, or "" for none
    int code;
  };
  const Case cases[] = {
      {"no configuration file", "", "", "File not found", 53},
      {"no drop file", "B\r\nA\r\nB\r\nMISSING.BBS\r\n", "", "File not found", 53},
      {"configuration too short", "B\r\nA\r\n", "", "", 62},
      {"port text names no port", "B\r\nA\r\nB\r\nCURRUSER.BBS\r\n", "Jo\r\n\r\n\r\n\r\n\r\n9\r\n", "Bad file name specified", 64},
      {"third port without COM3.DEF", "B\r\nA\r\nB\r\nCURRUSER.BBS\r\n", "Jo\r\n\r\n\r\n\r\n\r\n3\r\n", "File not found", 53},
  };
  for (const auto& c : cases) {
    DoorHarness h;
    // Empty text in a case means that the file is not created at all, which is how the two
    // missing-file cases arise.
    if (!c.config.empty()) h.dir.write("ZMB.CFG", c.config);
    if (!c.drop.empty()) h.dir.write("CURRUSER.BBS", c.drop);
    if (c.code == 64) {
      // The real opener refuses a port text that names none of the four ports.
      h.door = std::make_unique<door::Door>(door::Platform{
          h.console, h.keyboard, h.clock, h.events,
          [](const std::string& t, int l) { return platform::openCallerLine(t, l); }, {}, {}, {}, {}});
    }
    EXPECT_EQ(h.door->run("ZMB.CFG /RY"), 1) << c.name;
    if (*c.message) {
      EXPECT_TRUE(h.screenShows(c.message)) << c.name;
    }
    EXPECT_TRUE(h.screenShows("Please notify SYSOP: Pgm failure in Zambrel")) << c.name;
    EXPECT_TRUE(h.screenShows("Error  " + std::to_string(c.code) + " in line ")) << c.name;
    // rfind with position 0 matches at the start alone, so this is a prefix test. The line number
    // after it is left open, as it may change with the code.
    EXPECT_EQ(h.dir.read("door.err").rfind("Zambrel ERROR " + std::to_string(c.code) + " at line ", 0), 0u) << c.name;
    EXPECT_TRUE(h.line->sent.empty()) << c.name;
  }
}

namespace {

std::string door32(const std::string& commType, int handle, const std::string& emulation = "1") {
  return commType + "\r\n" + std::to_string(handle) + "\r\n38400\r\nMystic 1.12\r\n1\r\nHuge Harry\r\nharry\r\n20\r\n45\r\n" +
         emulation + "\r\n1\r\n";
}

// Runs a complete door in its constructor, from writing the files to the exit, so the results can
// be read as soon as the object exists. A descriptor named in the drop file must be open before
// construction, and the door may have closed it afterwards.
struct Door32Run {
  DoorHarness h;
  std::string sentByDoor;  // what the door's line carried when the game began
  bool started = false;
  int status = -1;

  Door32Run(const std::string& drop, const std::function<void()>& atGameStart = {}) {
    h.dir.write("ZMB.CFG", "The BBS\r\nSys\r\nOp\r\nDOOR32.SYS\r\nNO\r\n");
    h.dir.write("DOOR32.SYS", drop);
    h.door = std::make_unique<door::Door>(door::Platform{
        h.console, h.keyboard, h.clock, h.events,
        [](const std::string& t, int l) { return platform::openCallerLine(t, l); }, {}, {}, {}, {}});
    h.door->startGame = [&](door::Door& d) {
      started = true;
      if (atGameStart) atGameStart();
      d.write(door::TextColour::brightGreen, "hello");
      d.endLine();
      d.closeAndExit();
    };
    status = h.door->run("ZMB.CFG /32");
  }
};

// Collects bytes until read reports end of file or an error. On a blocking descriptor it returns
// only after the other end has been closed; the pty master is therefore made non-blocking before
// it is used here.
std::string readAll(int fd) {
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

}  // namespace

TEST(DropFiles, Door32_TakesTheLineItNames_ATelnetSocketOrASerialDevice) {
  {
    // The first end goes to the door as its inherited handle, the second plays the caller. Once
    // the door closes its end, readAll on the other meets end of file.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Door32Run run(door32("2", sv[0]));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(fcntl(sv[0], F_GETFD), -1);  // the door closed the socket it was handed
    const std::string got = readAll(sv[1]);
    // The bytes are two telnet commands, IAC WILL ECHO and IAC WILL SUPPRESS-GO-AHEAD. They must
    // come before any text, so that the client stops echoing for itself and sends single keys.
    EXPECT_EQ(got.rfind("\xff\xfb\x01\xff\xfb\x03", 0), 0u);  // telnet negotiation first
    EXPECT_NE(got.find("\x1b[1;32;40mhello\r\n"), std::string::npos);
    close(sv[1]);
  }
  {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The copy of the slave made below stays open, so the master would never see an end. Without
    // this flag readAll would block after the last byte.
    fcntl(master, F_SETFL, O_NONBLOCK);
    // The board's line as the board set it up, which it keeps open on a copy of its own.
    termios boards{};
    ASSERT_EQ(tcgetattr(slave, &boards), 0);
    // Picks flags that raw serial setup would typically change: hardware flow control, hang-up on
    // close, carrier watching, line editing and echo. Any that the door fails to put back then
    // shows in the comparison.
    boards.c_cflag = (boards.c_cflag | CRTSCTS | HUPCL) & ~CLOCAL;
    boards.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &boards), 0);
    // Read back because a driver may accept a request without storing each flag; the comparison
    // must start from what the terminal really holds.
    ASSERT_EQ(tcgetattr(slave, &boards), 0);
    // The door closes the descriptor it is given. This copy refers to the same terminal, so the
    // settings can still be read afterwards.
    const int boardsCopy = dup(slave);
    Door32Run run(door32("1", slave, "0"));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(readAll(master).find("hello\r\n"), std::string::npos);
    EXPECT_EQ(fcntl(slave, F_GETFD), -1);
    termios after{};
    ASSERT_EQ(tcgetattr(boardsCopy, &after), 0);
    EXPECT_EQ(after.c_cflag, boards.c_cflag);  // flow control, HUPCL and CLOCAL as they were
    EXPECT_EQ(after.c_lflag, boards.c_lflag);  // not left raw
    EXPECT_EQ(after.c_iflag, boards.c_iflag);
    close(boardsCopy);
    close(master);
  }
}

// A bad handle has to be found before the game starts: run gives 1, startGame is not reached, and
// the log carries error 68 for all four cases.
TEST(DropFiles, Door32_AHandleThatIsClosedOrOfTheWrongKind_FailsAsAnUnusablePort) {
  int sv[2], pipeFds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(pipeFds), 0);
  // Duplicating and then closing yields a descriptor number that was valid a moment ago and is now
  // closed, without guessing an unused one.
  const int closedFd = dup(pipeFds[0]);
  close(closedFd);
  const std::pair<std::string, const char*> cases[] = {
      {door32("2", closedFd), "closed"},
      {door32("2", pipeFds[1]), "telnet on a pipe"},
      {door32("1", sv[0]), "serial on a socket"},
      {door32("7", sv[0]), "unknown comm type"},
  };
  for (const auto& [drop, name] : cases) {
    Door32Run run(drop);
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_FALSE(run.started) << name;
    const std::string log = run.h.dir.read("door.err");
    EXPECT_EQ(log.rfind("Zambrel ERROR 68 at line ", 0), 0u) << name << log;
    EXPECT_TRUE(run.h.screenShows("Please notify SYSOP: Pgm failure in Zambrel")) << name;
  }
  for (int fd : {sv[0], sv[1], pipeFds[0], pipeFds[1]}) close(fd);
}

TEST(DropFiles, WhereTheCallerIs_WhenTheDropFileNamesNoUsableLine) {
  std::string doorSysLocal = "COM0:\r\n38400\r\n";
  for (int n = 3; n <= 20; ++n) doorSysLocal += (n == 10 ? "Huge Harry" : n == 19 ? "30" : "") + std::string("\r\n");
  // Without a usable line the call is local only if the console is allowed and the terminal opens.
  // If either is false, the door talks over STDIO and the call counts as remote.
  struct Case {
    const char* name;
    std::string file, drop, switchText;
    bool consoleAllowed, terminalOpens;
    std::string portText;  // empty: a local call at the sysop's console
  };
  const Case cases[] = {
      {"COM0: at the sysop's terminal", "DOOR.SYS", doorSysLocal, "/GP", true, true, ""},
      {"COM0: on a board's terminal", "DOOR.SYS", doorSysLocal, "/GP", false, true, "STDIO"},
      {"COM0: with no terminal to open", "DOOR.SYS", doorSysLocal, "/GP", true, false, "STDIO"},
      {"comm type 0, handle -1 (Synchronet)", "DOOR32.SYS", door32("0", -1), "/32", false, true, "STDIO"},
      {"handle -1 with the console turned on at the sysop's terminal", "DOOR32.SYS", door32("2", -1), "/32", true, true, ""},
      {"comm type 2, handle -1 (ENiGMA)", "DOOR32.SYS", door32("2", -1), "/32", false, true, "STDIO"},
      {"comm type 0, the caller's socket (WWIV without a pty)", "DOOR32.SYS", door32("0", 7), "/32", true, true, "TELNET:7"},
      {"comm type 0, the socket the board pumps to its pty", "DOOR32.SYS", door32("0", 8), "/32", false, true, "STDIO"},
      {"comm type 0, no socket, the sysop's terminal", "DOOR32.SYS", door32("0", 8), "/32", true, true, ""},
  };
  for (const auto& c : cases) {
    DoorHarness h;
    h.consoleAllowed = c.consoleAllowed;
    h.terminalOpens = c.terminalOpens;
    // Tells the harness that descriptor 7 reaches the caller and 8 does not. With comm type 0,
    // handle 7 therefore gives TELNET:7, while handle 8 falls back to STDIO or the console.
    h.socketsCarryingCaller = {7};
    h.dir.write("ZMB.CFG", "The BBS\r\nSys\r\nOp\r\n" + c.file + "\r\nNO\r\n");
    h.dir.write(c.file, c.drop);
    // Starts at -1, so a run that never reaches the game matches neither expected value.
    int isLocal = -1;
    h.door->startGame = [&](door::Door& d) {
      isLocal = d.caller.isLocal;
      d.closeAndExit();
    };
    EXPECT_EQ(h.door->run("ZMB.CFG " + c.switchText), 0) << c.name;
    EXPECT_EQ(isLocal, c.portText.empty() ? 1 : 0) << c.name;
    EXPECT_EQ(h.portTexts, c.portText.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.portText}) << c.name;
  }
}

TEST(DropFiles, ThirdWord_NamesThisCallsDropFile_ForEveryReader) {
  DoorHarness h;
  // The configured drop file does not exist yet, so the first run can succeed only by using the
  // path given as third word.
  h.dir.write("ZMB.CFG", "The BBS\r\nSys\r\nOp\r\nshared/DOOR.SYS\r\nNO\r\n");
  mkdir("node3", 0755);
  std::string drop = "COM0:\r\n2400\r\n";
  for (int n = 3; n <= 20; ++n) drop += (n == 10 ? "Node Three" : n == 19 ? "30" : "") + std::string("\r\n");
  h.dir.write("node3/door.sys", drop);  // as the board wrote it, in lower case
  std::string name;
  h.door->startGame = [&](door::Door& d) {
    name = d.caller.userName;
    d.closeAndExit();
  };
  EXPECT_EQ(h.door->run("ZMB.CFG /GP node3/DOOR.SYS"), 0);
  EXPECT_EQ(name, "Node Three");
  // Old batch lines with a node number after the switch: further words that are no path are
  // passed over, and the configured drop file is read.
  mkdir("shared", 0755);
  h.dir.write("shared/DOOR.SYS", drop);
  for (const char* tail : {"ZMB.CFG /GP 1 x", "ZMB.CFG /GP 3"}) {
    // Clears the name left by the run before, which is the same text and would hide a failure to
    // read the configured file.
    name.clear();
    // A door is used for one run; the new one shares the folder but needs its startGame set again.
    h.makeDoor();
    h.door->startGame = [&](door::Door& d) {
      name = d.caller.userName;
      d.closeAndExit();
    };
    EXPECT_EQ(h.door->run(tail), 0) << tail;
    EXPECT_EQ(name, "Node Three") << tail;
  }
}
