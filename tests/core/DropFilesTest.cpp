// The five drop-file readers: what each takes from its drop file and the
// port text it opens the caller's line with.
#include <gtest/gtest.h>

#include <map>

#include "DoorHarness.h"
#include "platform/Lines.h"

namespace {

std::string fileOf(const std::map<int, std::string>& lines, const char* eol = "\r\n") {
  int last = lines.empty() ? 0 : lines.rbegin()->first;
  std::string text;
  for (int n = 1; n <= last; ++n) {
    auto it = lines.find(n);
    text += (it == lines.end() ? std::string() : it->second) + eol;
  }
  return text;
}

struct ReaderCase {
  const char* name;
  const char* switchText;
  const char* dropName;
  std::string locked;  // configuration line 5
  std::map<int, std::string> drop;
  // expected
  std::string userName;
  int isLocal;
  std::string speedDisplay;
  std::string portText;  // empty: no port opened
  bool ansi;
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
    {"DORINFO1 COM0 is local", "/QB", "DORINFO1.DEF", "NO",
     {{4, "COM0"}, {7, "JOE"}, {8, "SMITH"}},
     "JOE SMITH", 1, "Local", "", false, 0, 0},
};

}  // namespace

TEST(DropFiles, EachReader_DecodesItsDropFile) {
  for (const auto& c : kCases) {
    for (const char* eol : {"\r\n", "\n"}) {
      DoorHarness h;
      h.dir.write("ZMB.CFG", std::string("The BBS") + eol + "Sys" + eol + "Op" + eol + c.dropName + eol + c.locked + eol);
      h.dir.write(c.dropName, fileOf(c.drop, eol));
      h.dir.write("COM3.DEF", std::string("1004") + eol + "1006" + eol);
      door::Door* seen = nullptr;
      h.door->startGame = [&](door::Door& d) {
        seen = &d;
        d.closeAndExit();
      };
      h.door->run(std::string("ZMB.CFG ") + c.switchText);
      ASSERT_NE(seen, nullptr) << c.name;
      const auto& r = h.door->caller;
      EXPECT_EQ(r.bbsName, "The BBS") << c.name;
      EXPECT_EQ(r.userName, c.userName) << c.name;
      EXPECT_EQ(r.isLocal, c.isLocal) << c.name;
      EXPECT_EQ(r.speedDisplay, c.speedDisplay) << c.name;
      EXPECT_EQ(h.portTexts, c.portText.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.portText})
          << c.name;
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
    if (!c.config.empty()) h.dir.write("ZMB.CFG", c.config);
    if (!c.drop.empty()) h.dir.write("CURRUSER.BBS", c.drop);
    if (c.code == 64) {
      // The real opener refuses a port text that names none of the four ports.
      h.door = std::make_unique<door::Door>(door::Platform{
          h.console, h.keyboard, h.clock, h.events,
          [](const std::string& t, int l) { return platform::openCallerLine(t, l); }, {}, {}});
    }
    EXPECT_EQ(h.door->run("ZMB.CFG /RY"), 1) << c.name;
    if (*c.message) {
      EXPECT_TRUE(h.screenShows(c.message)) << c.name;
    }
    EXPECT_TRUE(h.screenShows("Please notify SYSOP: Pgm failure in Zambrel")) << c.name;
    EXPECT_TRUE(h.screenShows("Error  " + std::to_string(c.code) + " in line ")) << c.name;
    EXPECT_EQ(h.dir.read("door.err").rfind("Zambrel ERROR " + std::to_string(c.code) + " at line ", 0), 0u) << c.name;
    EXPECT_TRUE(h.line->sent.empty()) << c.name;
  }
}
