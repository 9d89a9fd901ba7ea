// Fuzz target: the five drop-file readers with their ZMB.CFG, COM3.DEF and COM4.DEF, and the
// port text they build taken through the real parsing and PORTS.DEF.
// Input: a reader byte, then the drop file, ZMB.CFG, the port-address file and PORTS.DEF split by NUL bytes.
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
  static const char* kSwitches[] = {"/RY", "/WC", "/PH", "/GP", "/QB", "/32"};
  const char* sw = kSwitches[data[0] % std::size(kSwitches)];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto part = [&rest] {
    const auto nul = rest.find('\0');
    std::string_view p = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return p;
  };
  const std::string_view drop = part(), config = part(), portAddresses = part(), ports = part();
  unlink("door.err");  // the trap appends a line at every failing run
  // The configuration as the set-up utility writes it, unless the input brings one of its own;
  // its drop-file line then names DROP wherever the input's fourth line points.
  put("ZMB.CFG", config.empty() ? std::string_view("Fuzz BBS\r\nA\r\nB\r\nDROP\r\nNO\r\n") : config);
  put("DROP", drop);
  put("COM3.DEF", portAddresses);
  put("COM4.DEF", portAddresses);
  put("PORTS.DEF", ports);

  platform::ConsoleModel console;
  platform::ScriptedKeyboard keyboard;
  platform::ManualClock clock{12, 0, 0};
  platform::ScriptedEvents events{clock};
  platform::MemoryLine memoryLine;
  int opened = 0;
  // The port text goes through the real parsing and PORTS.DEF; the line itself stays in memory.
  door::Door d(door::Platform{
      console, keyboard, clock, events,
      [&](const std::string& text, int line) -> std::unique_ptr<platform::CallerLine> {
        if (text == platform::kStandardStreamsLine || platform::parseHandedOverLine(text, line)) {
          // standard input and output, or a DOOR32.SYS descriptor: checked, not opened
          ++opened;
          return std::make_unique<inmemory::KeptLine>(memoryLine);
        }
        const auto pt = platform::parsePortText(text);
        if (!pt) throw platform::IoError(platform::err::badFileName, line, "bad port text");
        platform::deviceForPort(pt->port, platform::readPortsFile(line), line);
        ++opened;
        return std::make_unique<inmemory::KeptLine>(memoryLine);
      },
      [](const std::string&) { return true; },
      {},
      {},
      {}});
  d.startGame = [](door::Door& door) { door.closeAndExit(); };
  d.run(std::string("ZMB.CFG ") + sw);
  // What the reader left must hold together: a local call opens no port, and names hold no
  // control bytes.
  if (d.caller.isLocal == 1 && (opened || !memoryLine.sent.empty())) __builtin_trap();
  for (char c : d.caller.userName)
    if (static_cast<unsigned char>(c) < 32 || c == 127) __builtin_trap();
  return 0;
}
