// The high-score table: who gets in, where, and how the file is written and read.
#include <gtest/gtest.h>

#include "door/game/Game.h"
#include "platform/Files.h"

using door::game::HighScoreTable;

namespace {

// Builds a full ten-place table: the given percentages in order under the names P1, P2 and so on,
// then blank names with " 0". Pass at most ten, since the first loop has no bound of its own.
HighScoreTable tableOf(std::initializer_list<const char*> percents) {
  HighScoreTable t;
  std::size_t k = 0;
  for (const char* p : percents) {
    t[k] = {"P" + std::to_string(k + 1), p};
    ++k;
  }
  for (; k < 10; ++k) t[k] = {"", " 0"};
  return t;
}

}  // namespace

TEST(HighScores, EnterHighScore_Rules) {
  struct Case {
    const char* name;
    HighScoreTable table;
    float player, opponent;
    int place;  // 1-based, 0 for no entry
    const char* percentText;
  };
  // The first place from the top that the player equals or beats is taken: 50 goes above the 10 in
  // {10, 90, 80}, though 90 stands lower. Equality is not enough against place 10, so 45 against a
  // stored 45 stays out. " 9 5" counts as 95 and "5 0" as 50, which puts 60 second.
  const Case cases[] = {
      {"equal percentages go to the opponent", tableOf({}), 60, 60, 0, ""},
      {"must beat place 10 strictly", tableOf({"90", "85", "80", "75", "70", "65", "60", "55", "50", "45"}), 45, 10,
       0, ""},
      {"goes above an equal entry", tableOf({"80", "70", "60", "50"}), 60, 20, 3, "60"},
      {"a single digit is right-aligned", tableOf({}), 5, 0, 1, " 5"},
      {"all twenty tries", tableOf({"95"}), 100, 0, 1, "100"},
      {"first place reached decides, unordered", tableOf({"10", "90", "80"}), 50, 0, 1, "50"},
      {"blanks inside a stored value are ignored", tableOf({" 9 5", "5 0"}), 60, 0, 2, "60"},
  };
  for (const auto& c : cases) {
    // Work on a copy, because c.table is the reference for the comparisons below.
    HighScoreTable t = c.table;
    const bool entered = door::game::enterHighScore(t, "Winner", c.player, c.opponent);
    EXPECT_EQ(entered, c.place != 0) << c.name;
    if (!entered) {
      EXPECT_EQ(t, c.table) << c.name;
      continue;
    }
    // A case that says "not entered" (place 0) but was entered fails here, not past the table's end.
    ASSERT_GE(c.place, 1) << c.name;
    ASSERT_LE(c.place, 10) << c.name;
    const std::size_t p = static_cast<std::size_t>(c.place - 1);
    EXPECT_EQ(t[p].name, "Winner") << c.name;
    EXPECT_EQ(t[p].percentText, c.percentText) << c.name;
    for (std::size_t k = 0; k < p; ++k) EXPECT_EQ(t[k], c.table[k]) << c.name;
    // Entries from the new place on move down by one: after an entry at place 3, t[3] must equal
    // the old c.table[2].
    for (std::size_t k = p + 1; k < 10; ++k) EXPECT_EQ(t[k], c.table[k - 1]) << c.name;  // old place 10 drops out
  }
}

TEST(HighScores, StoredName_IsCutTo20_AndNeverHoldsAQuotationMark) {
  EXPECT_EQ(door::game::storedName("A very long caller name indeed"), "A very long caller n");
  // Stored items are wrapped in quotation marks, so one inside a name would end the item early
  // when read back.
  EXPECT_EQ(door::game::storedName("The \"Kid\""), "The 'Kid'");
}

TEST(HighScores, FileText_ReadsBackWhole_CommasIncluded) {
  HighScoreTable t = tableOf({"100", "55"});
  t[0].name = "Smith, John";
  const std::string text = door::game::highScoreFileText(t);
  // 22 characters cover the first entry: 13 for the quoted name, 5 for the quoted "100" and two CR
  // LF pairs.
  EXPECT_EQ(text.substr(0, 22), "\"Smith, John\"\r\n\"100\"\r\n");
  HighScoreTable back;
  ASSERT_TRUE(door::game::parseHighScores(text, back));
  EXPECT_EQ(back, t);
}

TEST(HighScores, ParseHighScores_NeedsTwentyItems_PlainLinesToo) {
  HighScoreTable t;
  std::string plain;
  for (int k = 1; k <= 10; ++k) plain += "Name " + std::to_string(k) + "\r\n" + std::to_string(100 - 5 * k) + "\r\n";
  ASSERT_TRUE(door::game::parseHighScores(plain, t));
  EXPECT_EQ(t[9].name, "Name 10");
  EXPECT_EQ(door::game::entryValue(t[9].percentText), 50);
  // Two items are far short of the twenty that ten name and percentage pairs need.
  EXPECT_FALSE(door::game::parseHighScores("\"a\"\r\n\"1\"\r\n", t));
}

TEST(Items, ReadItems_AsTheDoorsInputDoes) {
  using V = std::vector<std::string>;
  // Text between a closing quotation mark and the next comma is dropped. An empty line gives no
  // item, but nothing between two commas gives an empty one.
  const std::pair<const char*, V> cases[] = {
      {"\"a,b\",c\r\n", {"a,b", "c"}},
      {"  x  \r\n\r\n y\r\n", {"x", "y"}},
      {"\"q\"junk,z", {"q", "z"}},
      {"a,,b", {"a", "", "b"}},
      {"\"open", {"open"}},
      {"", {}},
  };
  for (const auto& [text, items] : cases) {
    std::string room[20];
    const std::size_t n = platform::readItems(text, room);
    EXPECT_EQ(V(room, room + n), items) << text;
  }
  std::string two[2];  // no more items than the room holds
  EXPECT_EQ(platform::readItems("a,b,c,d", two), 2u);
  EXPECT_EQ(two[1], "b");
}
