// The error trap, its door.err line, and the ways out of the door.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DoorHarness.h"

namespace {

// Drives the door's endings directly and checks three outputs together: what the caller is sent,
// what door.err records, and the state in which the line is handed back. untilExit runs an action
// until the door ends and gives its exit status, which is 1 for the error trap and 0 for an
// ordinary close or a lost carrier. The tests make the trap's own work fail or end early as well,
// because that status must survive.
const std::string kPleaseWait = "                              .....Please Wait.....";

}  // namespace

TEST(ErrorTrap, RemoteFailure_TellsTheCaller_LogsOneLine_AndKeepsDtrUp) {
  DoorHarness h;
  // A fixed clock makes the whole log line, time included, comparable as exact text.
  h.clock.set(5, 39, 51);
  h.remoteCall(true, "The BBS");
  h.door->write(door::TextColour::brightCyan, "");
  EXPECT_EQ(h.untilExit([&] { h.door->errorTrap(53, 120); }), 1);
  EXPECT_EQ(h.dir.read("door.err"), "Zambrel ERROR 53 at line 120 on 12-23-2026 at 05:39:51\r\n");
  // The named message comes in the colour selected last.
  EXPECT_EQ(h.takeSent(), seq::kBrightCyan + "File not found\r\n"
                          "Please notify SYSOP: Pgm failure in Zambrel\r\n"
                          "Error  53 in line  120\r\n"
                          "\r\n" +
                              seq::kYellow + "\xAE Closing the " + seq::kBrightRed + "Zambrel" + seq::kYellow +
                              " Door and Returning to " + seq::kBrightRed + "The BBS\r\n" + seq::kYellow + kPleaseWait +
                              "\r\n");
  EXPECT_TRUE(h.line->closed);
  // Bit 0 of the modem control value is DTR. It must stay up after the close, since dropping it
  // could make a modem hang up before the board takes the caller back.
  EXPECT_EQ(h.line->control & 1, 1);
}

TEST(ErrorTrap, NamedMessages_AndTheGeneralLinesForOtherCodes) {
  const std::pair<int, const char*> cases[] = {{57, "Comm Port I/O Error"},
                                               {64, "Bad file name specified"},
                                               {53, "File not found"},
                                               {70, "Permission denied"},
                                               {61, nullptr}};
  for (auto [code, message] : cases) {
    DoorHarness h;
    h.remoteCall(false);
    h.untilExit([&] { h.door->errorTrap(code, 7); });
    const std::string sent = h.takeSent();
    const std::string general = "Please notify SYSOP: Pgm failure in Zambrel\r\nError  " + std::to_string(code) + " in line  7\r\n";
    // Only the beginning is compared, because the closing lines follow. A code without a named
    // message, such as 61, must start straight with the general text.
    EXPECT_EQ(sent.rfind(message ? std::string(message) + "\r\n" + general : general, 0), 0u) << code;
  }
}

TEST(ErrorTrap, TwoFailures_AddTwoLines) {
  DoorHarness h;
  h.localCall();
  h.untilExit([&] { h.door->errorTrap(53, 10); });
  // A new door in the same folder, so the second failure meets an existing door.err and has to
  // append to it.
  h.makeDoor();
  h.localCall();
  h.untilExit([&] { h.door->errorTrap(70, 20); });
  const std::string log = h.dir.read("door.err");
  EXPECT_EQ(log.substr(0, 27), "Zambrel ERROR 53 at line 10");
  // The line break before the second entry shows that the first one was kept and properly ended.
  EXPECT_NE(log.find("\r\nZambrel ERROR 70 at line 20 on "), std::string::npos);
}

TEST(ErrorTrap, FailureInsideTheTrap_StillEndsWithDtrUp) {
  // The caller's line fails on every send: the trap's own messages fail too.
  class FailingLine : public platform::MemoryLine {
   public:
    void send(std::string_view) override { throw platform::IoError(57, 1, "line failed"); }
  };
  auto failing = std::make_shared<FailingLine>();
  DoorHarness g;
  // The line has to be replaced before makeDoor, so that the new door is built with the failing
  // one, and remoteCall must follow, as it sets up the door just made.
  g.line = failing;
  g.makeDoor();
  g.remoteCall(true);
  EXPECT_EQ(g.untilExit([&] { g.door->errorTrap(57, 3); }), 1);
  EXPECT_TRUE(failing->closed);
  EXPECT_EQ(failing->control & 1, 1);
  EXPECT_EQ(g.dir.read("door.err").substr(0, 25), "Zambrel ERROR 57 at line ");
}

TEST(ErrorTrap, UnreadableLogFolder_StillEndsTheDoor) {
  DoorHarness h;
  h.localCall();
  h.dir.write("door.err", "");
  chmod("door.err", 0);
  // A process with root rights can write in spite of mode 0, so the failure this test needs would
  // not occur.
  if (platform::writable("door.err")) GTEST_SKIP() << "running with rights that ignore file modes";
  EXPECT_EQ(h.untilExit([&] { h.door->errorTrap(53, 1); }), 1);
  EXPECT_TRUE(h.screenShows("Please notify SYSOP"));
}

TEST(ClosingExit, WritesTheClosingLineAndPleaseWait) {
  DoorHarness h;
  h.remoteCall(false, "The BBS");
  EXPECT_EQ(h.untilExit([&] { h.door->closingExit(); }), 0);
  EXPECT_EQ(h.takeSent(), "\r\n\xAE Closing the Zambrel Door and Returning to The BBS\r\n" + kPleaseWait + "\r\n");
  EXPECT_FALSE(h.dir.exists("door.err"));
}

TEST(ErrorTrap, UnexpectedExceptions_ReachTheTrapWithTheirCodes) {
  const std::pair<std::function<void()>, int> cases[] = {
      {[] { throw std::bad_alloc(); }, 7},
      {[] { throw std::out_of_range("x"); }, 9},
      {[] { throw std::runtime_error("x"); }, 5},
  };
  for (const auto& [thrower, code] : cases) {
    DoorHarness h;
    h.door->startGame = [&](door::Door&) { thrower(); };
    EXPECT_EQ(h.door->run("LOCAL"), 1);
    EXPECT_EQ(h.dir.read("door.err").rfind("Zambrel ERROR " + std::to_string(code) + " at line 0 on ", 0), 0u);
  }
}

// The time limit and F10 are checked while output is written, so either can start a second exit
// inside the trap. The result must remain the trap's 1.
TEST(ErrorTrap, EndsWithOne_EvenWhenTheTimeLimitOrF10EndsItsOwnOutput) {
  {
    DoorHarness h;
    h.remoteCall(false);
    h.door->setTimeLimitEnd(h.door->secondsSinceMidnight() - 1);  // the time is used up at its first line end
    EXPECT_EQ(h.untilExit([&] { h.door->errorTrap(53, 10); }), 1);
    EXPECT_NE(h.takeSent().find("TIME LIMIT EXCEEDED!"), std::string::npos);
  }
  {
    DoorHarness h;
    h.remoteCall(false);
    h.keyboard.press(keys::kF10);  // the sysop sends the caller back while the trap writes
    EXPECT_EQ(h.untilExit([&] { h.door->errorTrap(53, 10); }), 1);
    EXPECT_NE(h.takeSent().find("Sysop has requested that you return to"), std::string::npos);
  }
}

TEST(WaysOut, RegisterAddressesOfZero_RouteNothing_AndTheLineStillWatchesTheCarrier) {
  DoorHarness h;
  h.remoteCall(false);
  h.door->caller.modemControlPort = 0;
  h.door->caller.modemStatusPort = 0;
  h.line->control = platform::mcr::dtr | platform::mcr::rts;
  EXPECT_EQ(h.door->readRegister(0), 0xFF);
  // The stored control address is also 0, so a plain comparison of addresses would match and clear
  // DTR and RTS. Zero has to mean "no register" instead.
  h.door->writeRegister(0, 0);
  EXPECT_EQ(h.line->control, platform::mcr::dtr | platform::mcr::rts);
  h.line->carrier = false;  // the caller hangs up: the line says so, with no address to read
  EXPECT_EQ(h.untilExit([&] { h.door->checkCarrier(); }), 0);
  EXPECT_TRUE(h.screenShows("Carrier Dropped"));
  EXPECT_EQ(h.line->control, platform::mcr::dtr | platform::mcr::rts);  // RTS kept at the hand-back
}
