// The Debian package as a sysop installs it: its programs, unpacked under ZMB_PACKAGE_ROOT,
// and a door folder made from the files it puts in /usr/share/zambrel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "e2e/Terminal.h"

namespace {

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
  EXPECT_EQ(t.waitExit(), 0);
  EXPECT_NE(t.screen().find("Closing the Zambrel Door and Returning to DOS"), std::string::npos) << t.screen();
  EXPECT_FALSE(dir.exists("door.err"));
}
