// Fuzz target: the five drop-file readers, COM3.DEF and COM4.DEF, and PORTS.DEF.
// Input: a reader byte, then the drop file, the port-address file and PORTS.DEF split by NUL bytes.
#include <fstream>

#include "MemoryDoor.h"
#include "platform/Files.h"
#include "platform/Lines.h"

namespace {

void put(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  inmemory::enterScratchFolder();
  static const char* kSwitches[5] = {"/RY", "/WC", "/PH", "/GP", "/QB"};
  const char* sw = kSwitches[data[0] % 5];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto part = [&rest] {
    const auto nul = rest.find('\0');
    std::string_view p = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return p;
  };
  const std::string_view drop = part(), portAddresses = part(), ports = part();
  unlink("door.err");  // the trap appends a line at every failing run
  put("ZMB.CFG", "Fuzz BBS\r\nA\r\nB\r\nDROP\r\nNO\r\n");
  put("DROP", drop);
  put("COM3.DEF", portAddresses);
  put("COM4.DEF", portAddresses);

  inmemory::MemoryDoor m;
  m.door.startGame = [](door::Door& d) { d.closeAndExit(); };
  m.door.run(std::string("ZMB.CFG ") + sw);
  // What the reader left must hold together: a local call opens no port.
  if (m.door.caller.isLocal == 1 && !m.line.sent.empty()) __builtin_trap();

  const auto lines = platform::splitLines(ports);
  for (int port = 1; port <= 4; ++port) platform::deviceForPort(port, lines);
  platform::parsePortText(std::string(drop.substr(0, 64)));
  return 0;
}
