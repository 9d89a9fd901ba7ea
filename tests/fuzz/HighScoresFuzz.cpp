// Fuzz target: the HISCORE item reader and the rules that enter a winner.
#include "door/game/Game.h"
#include "platform/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  door::game::HighScoreTable table;
  if (!door::game::parseHighScores(text, table)) return 0;
  const float percent = size ? static_cast<float>(data[0] % 21) * 5 : 50;
  door::game::enterHighScore(table, std::string(text.substr(0, 30)), percent, 0);
  // What the door writes must read back as the same table.
  door::game::HighScoreTable back;
  const std::string written = door::game::highScoreFileText(table);
  if (!door::game::parseHighScores(written, back)) __builtin_trap();
  for (std::size_t k = 0; k < 10; ++k)
    if (table[k].name.find('"') == std::string::npos && table[k].name.find_first_of("\r\n") == std::string::npos &&
        table[k].percentText.find_first_of("\"\r\n") == std::string::npos && !(back[k] == table[k]))
      __builtin_trap();
  return 0;
}
