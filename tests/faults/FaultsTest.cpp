// The door under faults: a caller who hangs up at any output step, a HISCORE
// rewrite that fails or is killed, many nodes finishing at once, a full or
// read-only disk under the set-up utility.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "DoorHarness.h"
#include "GameScript.h"
#include "MemoryDoor.h"
#include "ScratchMount.h"
#include "platform/Lines.h"
#include "setup/Dialogue.h"

namespace {

constexpr std::uint32_t kSeed = 12 * 3600;  // the harness clock stands at 12:00:00

// The folder's files but the table's lock file, which a winner's door leaves beside the table.
std::vector<std::string> folderNames() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename() != "HISCORE.zmblock") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(Faults, CallerHangsUpAtEachOutputStep_TheDoorEndsAndHiscoreIsWhole) {
  // One whole winning game first, to learn its output steps (each line end and each wait looks
  // at the carrier) and the table it leaves.
  std::string before, after;
  int steps = 0;
  {
    DoorHarness h;
    GameFiles files(h.dir);
    before = h.dir.read("HISCORE");
    h.line->callerTypes(winningGame(kSeed, 14));
    h.line->onCarrierCheck = [&] { ++steps; };
    ASSERT_EQ(h.door->run("ZMB.CFG /GP"), 0);
    after = h.dir.read("HISCORE");
    ASSERT_NE(before, after);
  }
  ASSERT_GT(steps, 100);
  for (int k = 1; k <= steps; ++k) {
    DoorHarness h;
    GameFiles files(h.dir);
    h.line->callerTypes(winningGame(kSeed, 14));
    int checks = 0;
    h.line->onCarrierCheck = [&] {
      if (++checks == k) h.line->carrier = false;
    };
    ASSERT_EQ(h.door->run("ZMB.CFG /GP"), 0) << k;
    ASSERT_TRUE(h.screenShows("Carrier Dropped - Returning to The BBS")) << "step " << k;
    const std::string table = h.dir.read("HISCORE");
    ASSERT_TRUE(table == before || table == after) << "step " << k;
    ASSERT_TRUE(h.line->closed) << k;
    ASSERT_EQ(h.line->control & 1, 1) << k;
    ASSERT_FALSE(h.dir.exists("door.err")) << k;
    ASSERT_EQ(folderNames(), (std::vector<std::string>{"DOOR.SYS", "HISCORE", "ZMB.CFG", "zmbopen.txt"})) << k;
  }
}

TEST(Faults, HiscoreRewriteOverTheFileSizeLimit_KeepsTheOldTable) {
  DoorHarness h;
  GameFiles files(h.dir);
  h.line->callerTypes(winningGame(kSeed, 14));
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64;  // the table needs more than that
  setrlimit(RLIMIT_FSIZE, &small);
  const int status = h.door->run("ZMB.CFG /GP");
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(h.dir.read("HISCORE"), kFirstTable);
  EXPECT_EQ(h.dir.read("door.err").rfind("Zambrel ERROR 61 at line ", 0), 0u);
  EXPECT_EQ(folderNames(), (std::vector<std::string>{"DOOR.SYS", "HISCORE", "ZMB.CFG", "door.err", "zmbopen.txt"}));
}

TEST(Faults, HiscoreRewriteOnAFullOrReadOnlyDisk_KeepsTheOldTable) {
  for (bool readOnly : {false, true}) {
    ScratchMount disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
    GameFiles::write(disk.path());
    platform::ConsoleModel console;
    platform::ScriptedKeyboard keyboard;
    platform::ManualClock clock(12, 0, 0);
    platform::ScriptedEvents events(clock);
    auto line = std::make_shared<platform::MemoryLine>();
    door::Door d(door::Platform{console, keyboard, clock, events,
                                [&](const std::string&, int) -> std::unique_ptr<platform::CallerLine> {
                                  return std::make_unique<SharedLine>(line);
                                },
                                {}, {}, {}, {}});
    d.startGame = door::game::startGame;
    line->callerTypes(winningGame(kSeed, 14));
    line->onSend = [&](std::string_view bytes) {
      // Just before the statistics, the disk fills up (or turns read-only).
      if (bytes.find("AND THE WINNER IS...") != std::string_view::npos) {
        if (readOnly) ASSERT_TRUE(disk.makeReadOnly());
        else disk.fill();
      }
    };
    EXPECT_EQ(d.run("ZMB.CFG /GP"), 1) << readOnly;
    EXPECT_TRUE(line->sent.find(readOnly ? "Permission denied" : "Error  61") != std::string::npos) << readOnly;
    std::ifstream in(disk.path() + "/HISCORE", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), kFirstTable);
    for (const auto& e : std::filesystem::directory_iterator(disk.path()))
      if (e.path().filename() != "HISCORE.zmblock") {
        EXPECT_EQ(e.path().filename().string().rfind("HISCORE.", 0), std::string::npos) << e.path();
      }
  }
}

TEST(Faults, KilledInTheMiddleOfTheRewrite_TheTableIsOldOrNewAndWhole) {
  TempDir dir;
  door::game::HighScoreTable a, b;
  ASSERT_TRUE(door::game::parseHighScores(kFirstTable, a));
  b = a;
  b[0] = {"Winner", "95"};
  const std::string textA = door::game::highScoreFileText(a), textB = door::game::highScoreFileText(b);
  dir.write("HISCORE", textA);
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0;; ++i) platform::replaceFile("HISCORE", i % 2 ? textA : textB);
    }
    ASSERT_GT(pid, 0);
    usleep(static_cast<useconds_t>(200 + round * 137 % 3000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string now = dir.read("HISCORE");
    ASSERT_TRUE(now == textA || now == textB) << round;
  }
}

TEST(Faults, SixteenNodesFinishingAtOnce_AllKeepTheirEntries) {
  TempDir dir;
  dir.write("HISCORE", kFirstTable);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> nodes;
  for (int n = 0; n < 16; ++n) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      inmemory::MemoryDoor node;  // each node a door of its own, in the shared folder
      node.door.startLocalCall();
      door::game::Game game(node.door);
      game.loadHighScores();  // every node read the table at its game start
      char c;
      [[maybe_unused]] auto got = read(go[0], &c, 1);
      game.updateHighScores("Node " + std::to_string(n), static_cast<float>(20 + 5 * n), 10);
      _exit(0);
    }
    nodes.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // every node leaves the barrier at the same moment
  for (pid_t pid : nodes) {
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  door::game::HighScoreTable t;
  ASSERT_TRUE(door::game::parseHighScores(dir.read("HISCORE"), t));
  for (int k = 0; k < 10; ++k) {
    const int n = 15 - k;  // the ten best: nodes 15 down to 6
    EXPECT_EQ(t[static_cast<std::size_t>(k)].name, "Node " + std::to_string(n)) << k;
    EXPECT_EQ(door::game::entryValue(t[static_cast<std::size_t>(k)].percentText), 20 + 5 * n);
  }
}

TEST(Faults, SetUpUtility_OnAFullOrReadOnlyDisk_SaysSo_AndLeavesNoHalfFile) {
  for (bool readOnly : {false, true}) {
    ScratchMount disk(16 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
    if (readOnly) ASSERT_TRUE(disk.makeReadOnly());
    else disk.fill();
    platform::ConsoleModel console;
    platform::ScriptedKeyboard keyboard;
    platform::ManualClock clock;
    platform::ScriptedEvents events(clock);
    setup::Dialogue dialogue(console, keyboard, events);
    keyboard.type(" a\rMy BBS\rJo\rSmith\rC\r\\w\rn");
    std::string shown;
    events.then([&] {
      for (int r = 1; r <= 25; ++r) shown += console.rowText(r);
      keyboard.type(" ");
    });
    EXPECT_EQ(dialogue.run(), 1) << readOnly;
    EXPECT_NE(shown.find(readOnly ? "Cannot write ZMB.CFG: Read-only file system"
                                  : "Cannot write ZMB.CFG: No space left on device"),
              std::string::npos)
        << shown;
    EXPECT_FALSE(std::filesystem::exists(disk.path() + "/ZMB.CFG")) << readOnly;
  }
}

TEST(Faults, FilesThatAreFifosOrDevices_ReachTheTrap_WithoutHangingTheDoor) {
  struct Case {
    const char* file;
    bool fifo;  // else a link to /dev/zero
  };
  const Case cases[] = {{"DOOR.SYS", true}, {"DOOR.SYS", false}, {"ZMB.CFG", true}, {"HISCORE", true},
                        {"HISCORE", false}, {"zmbopen.txt", true}, {"zmbopen.txt", false}, {"PORTS.DEF", true}};
  for (const Case& c : cases) {
    DoorHarness h;
    GameFiles files(h.dir);
    std::filesystem::remove(c.file);
    if (c.fifo) ASSERT_EQ(mkfifo(c.file, 0644), 0);
    else std::filesystem::create_symlink("/dev/zero", c.file);
    if (std::string(c.file) == "PORTS.DEF") {
      h.door = std::make_unique<door::Door>(door::Platform{
          h.console, h.keyboard, h.clock, h.events,
          [](const std::string& t, int l) { return platform::openCallerLine(t, l); }, {}, {}, {}, {}});
    }
    h.line->callerTypes(winningGame(kSeed, 0));
    EXPECT_EQ(h.door->run("ZMB.CFG /GP"), 1) << c.file << c.fifo;
    EXPECT_EQ(h.dir.read("door.err").rfind("Zambrel ERROR 75 at line ", 0), 0u) << c.file << c.fifo;
  }
  // door.err itself as a FIFO with no reader: the trap still ends the door.
  DoorHarness h;
  ASSERT_EQ(mkfifo("door.err", 0644), 0);
  EXPECT_EQ(h.door->run("ZMB.CFG /GP"), 1);  // no ZMB.CFG: the trap
  EXPECT_TRUE(h.screenShows("File not found"));
}

TEST(Faults, AHugeDropFile_IsReadLineByLine) {
  DoorHarness h;
  GameFiles files(h.dir);
  // 600 MB without a line end after the first lines, as a sparse file: only 35 short lines are kept.
  std::string head = "COM1:\r\n2400\r\n";
  for (int n = 3; n <= 20; ++n) head += (n == 10 ? "Huge Harry" : n == 19 ? "60" : n == 20 ? "NG" : "") + std::string("\r\n");
  h.dir.write("DOOR.SYS", head);
  ASSERT_EQ(truncate("DOOR.SYS", 600LL << 20), 0);
  h.door->startGame = [](door::Door& d) {
    EXPECT_EQ(d.caller.userName, "Huge Harry");
    EXPECT_EQ(d.caller.dropLines[21].size(), platform::kLineCap);  // the rest of the file: one long line
    d.closeAndExit();
  };
  EXPECT_EQ(h.door->run("ZMB.CFG /GP"), 0);
}
