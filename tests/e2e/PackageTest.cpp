// The Debian package as a sysop installs it: its programs, unpacked under ZMB_PACKAGE_ROOT,
// and a door folder made from the files it puts in /usr/share/zambrel.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FakeTime.h"
#include "GameScript.h"
#include "TempDir.h"
#include "e2e/Terminal.h"

namespace {

// Runs the command through the shell and gathers its standard output. The exit status is dropped
// and a failed popen gives an empty string, so a program that cannot start shows up as a text
// mismatch in the caller.
std::string outputOf(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

}  // namespace

TEST(Package, UnpackedPrograms_SayTheirVersion_AndPlayALocalGameFromTheSharedFiles) {
  const char* root = std::getenv("ZMB_PACKAGE_ROOT");
  if (!root || !*root) GTEST_SKIP() << "set ZMB_PACKAGE_ROOT to a folder the package was unpacked into";
  const std::string games = std::string(root) + "/usr/games/", share = std::string(root) + "/usr/share/zambrel/";
  EXPECT_EQ(outputOf(games + "zmbdoor --version"), "zmbdoor (Zambrel) " ZMB_VERSION "\n");
  EXPECT_EQ(outputOf(games + "zmbinit --version"), "zmbinit (Zambrel) " ZMB_VERSION "\n");
  EXPECT_NE(outputOf(games + "zmbdoor --help").find("/GP  DOOR.SYS"), std::string::npos);
  for (const char* page : {"man6/zmbdoor.6.gz", "man6/zmbinit.6.gz"})
    EXPECT_TRUE(std::filesystem::exists(std::string(root) + "/usr/share/man/" + page)) << page;

  TempDir dir;
  // The door gets copies in a scratch folder, so playing leaves the unpacked package unchanged.
  // copy_file throws when the package lacks one of the files, which fails the test.
  for (const char* f : {"HISCORE", "zmbopen.txt"}) std::filesystem::copy_file(share + f, dir.path() + "/" + f);
  Terminal::Options o;
  o.argv = {games + "zmbdoor", "LOCAL"};
  o.cwd = dir.path();
  Terminal t(o);
  ASSERT_TRUE(t.waitFor("Press [ENTER] to continue...")) << t.screen();
  t.send("\r");
  ASSERT_TRUE(t.waitFor("Your Choice:")) << t.screen();
  t.send("p\r");
  ASSERT_TRUE(t.waitFor("-- PRESS *ENTER* TO CONTINUE --")) << t.screen();
  t.send(term::kF10);
  // Waiting comes before the screen check because waitExit also takes in the program's last
  // output.
  EXPECT_EQ(t.waitExit(), 0);
  EXPECT_NE(t.screen().find("Closing the Zambrel Door and Returning to DOS"), std::string::npos) << t.screen();
  EXPECT_FALSE(dir.exists("door.err"));
}

// The two runs depend on each other: zmbinit writes the ZMB.CFG that the door is then started
// with.
TEST(Package, ABoardUser_SetsUpTheFolderAsTheDocsSay_AndAWinnerEntersTheTable) {
  const char* root = std::getenv("ZMB_PACKAGE_ROOT");
  const char* user = std::getenv("ZMB_BOARD_USER");
  if (!root || !*root || !user || !*user) GTEST_SKIP() << "set ZMB_PACKAGE_ROOT and ZMB_BOARD_USER (run as root)";
  if (libfaketime().empty()) GTEST_SKIP() << "libfaketime is not installed";
  // The result lies in storage owned by getpwnam, which another passwd lookup may overwrite; it is
  // still read at the end of the test.
  const passwd* board = getpwnam(user);
  ASSERT_NE(board, nullptr) << user;
  const std::string games = std::string(root) + "/usr/games/", share = std::string(root) + "/usr/share/zambrel/";
  // The sysop's commands: a folder with the shared files, made the board user's.
  TempDir scratch;
  // The board user does not own this folder and needs search permission on it to reach the one
  // inside.
  chmod(scratch.path().c_str(), 0755);
  const std::string folder = scratch.path() + "/zambrel";
  // The colon after the user name with no group gives the files the user's login group as well.
  const std::string setUp = "mkdir -p " + folder + " && cp " + share + "HISCORE " + share + "zmbopen.txt " + folder +
                            "/ && chown -R " + user + ": " + folder;
  ASSERT_EQ(std::system(setUp.c_str()), 0) << setUp;
  // zmbinit as the board user in that folder, the drop file's folder given as a Linux path.
  Terminal::Options o;
  o.argv = {games + "zmbinit"};
  o.cwd = folder;
  o.uid = static_cast<int>(board->pw_uid);
  o.gid = static_cast<int>(board->pw_gid);
  {
    Terminal t(o);
    ASSERT_TRUE(t.waitFor("PRESS A KEY TO CONTINUE!")) << t.screen();
    t.send(" ");
    ASSERT_TRUE(t.waitFor("Which BBS Software :")) << t.screen();
    // The answers are typed ahead in one go; the doubled return leaves one question empty. The
    // node1 folder named here is only made after zmbinit has ended.
    t.send("f\rNight Owl BBS\rSam\rSpade\r\r" + folder + "/node1\r");
    ASSERT_TRUE(t.waitFor("Lock baud rate (Y/N):")) << t.screen();
    t.send("N");
    ASSERT_TRUE(t.waitFor("File statistics")) << t.screen();
    t.send(" ");
    ASSERT_TRUE(t.waitFor("Your batch file should have the line")) << t.screen();
    t.send(" ");
    EXPECT_EQ(t.waitExit(), 0);
  }
  // The board writes the node's drop file and starts the door as its own user, on the caller's
  // pseudo-terminal, with the line the utility gave.
  const std::string node = folder + "/node1";
  ASSERT_EQ(std::system(("mkdir -p " + node + " && chown " + user + ": " + node).c_str()), 0);
  std::string drop = "COM1:\r\n38400\r\n";
  for (int n = 3; n <= 20; ++n) drop += (n == 10 ? "Huge Harry" : n == 19 ? "60" : n == 20 ? "NG" : "") + std::string("\r\n");
  {
    FILE* f = std::fopen((node + "/door.sys").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(drop.data(), 1, drop.size(), f);
    std::fclose(f);
  }
  // With exec the door replaces the shell, so the process the harness waits for, and its exit
  // status, are the door's own.
  o.argv = {"/bin/sh", "-c", "cd " + folder + " && exec " + games + "zmbdoor " + folder + "/ZMB.CFG /GP"};
  o.env = fakeTimeEnv("@2026-12-23 12:00:00");
  // The harness applies these entries after its own defaults, so this replaces xterm-256color.
  o.env.push_back("TERM=xterm");
  o.sessionLeader = true;
  Terminal t(o);
  ASSERT_TRUE(t.waitForBytes("Press [ENTER] to continue...")) << t.bytes();
  // The seed must match the faked clock: noon is 12 * 3600 = 43200 seconds after midnight. Another
  // time would make the scripted moves fit a different game.
  t.send(winningGame(12 * 3600, 20, false));
  ASSERT_TRUE(t.waitForBytes("Please Wait", 15000)) << t.bytes();
  EXPECT_EQ(t.waitExit(), 0);
  const std::string table = outputOf("cat " + folder + "/HISCORE");
  // rfind from position 0 matches only at the start, so the winner must be the first entry.
  EXPECT_EQ(table.rfind("\"Huge Harry\"\r\n\"100\"\r\n", 0), 0u) << table;
  struct stat st{};
  ASSERT_EQ(stat((folder + "/HISCORE").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, board->pw_uid);
  EXPECT_FALSE(std::filesystem::exists(folder + "/door.err")) << outputOf("cat " + folder + "/door.err");
}
