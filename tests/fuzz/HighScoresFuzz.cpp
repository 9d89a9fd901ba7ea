// Fuzz target: HISCORE through the door's own file read, its lock and its rewrite, and the
// rules that enter a winner. Input: a percentage byte, then the file's bytes.
#include <fstream>

#include "MemoryDoor.h"
#include "door/game/Game.h"
#include "platform/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  inmemory::enterScratchFolder();
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  {
    std::ofstream out("HISCORE", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const float percent = static_cast<float>(data[0] % 21) * 5;
  inmemory::MemoryDoor m;
  door::game::Game game(m.door);
  bool rewritten = false;
  try {
    game.loadHighScores();
    for (const auto& e : game.highScores)
      for (char c : e.name)
        if (static_cast<unsigned char>(c) < 32 || c == 127) __builtin_trap();  // never shown to a caller
    const std::string before = platform::readFile("HISCORE", 1 << 20);
    game.updateHighScores(std::string(text.substr(0, 30)), percent, 0);
    rewritten = platform::readFile("HISCORE", 1 << 20) != before;
  } catch (const platform::IoError&) {
    return 0;  // a table too short to read: the door's trap takes it
  }
  // What the door wrote must read back whole.
  door::game::HighScoreTable back;
  if (rewritten && !door::game::parseHighScores(platform::readFile("HISCORE", 1 << 20), back)) __builtin_trap();
  return 0;
}
