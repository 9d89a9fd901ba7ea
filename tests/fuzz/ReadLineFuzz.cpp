// Fuzz target: the key stream of readLine, from the keyboard and the caller, with the sysop keys.
#include "MemoryDoor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inmemory::enterScratchFolder();
  inmemory::MemoryDoor m;
  auto& d = m.door;
  d.caller.isLocal = 0;
  d.caller.bbsName = "Fuzz";
  d.caller.modemControlPort = 1020;
  d.caller.modemStatusPort = 1022;
  d.crText = "\r";
  d.lfText = "\n";
  d.localEraseText = "\x1d \x1d";
  d.remoteEraseText = "\b \b";
  d.setAnsiMode(size % 2 == 0);
  d.openCallerPort("COM1:2400");
  d.setTimeLimitEnd(d.secondsSinceMidnight() + 3600);
  d.bindSysopKeys();
  // Even bytes go to the caller's line, odd ones to the keyboard (0 starts a two-byte key).
  for (size_t i = 0; i + 1 < size; i += 2) {
    if (data[i] & 1) {
      if (data[i + 1] == 0 && i + 3 < size) {
        m.keyboard.press(platform::extendedKey(data[i + 3]));
        i += 2;
      } else {
        m.keyboard.press(std::string(1, static_cast<char>(data[i + 1])));
      }
    } else {
      m.line.callerTypes(std::string(1, static_cast<char>(data[i + 1])));
    }
  }
  m.keyboard.press("\x1b");  // ends a chat the keys may have opened
  m.keyboard.type("\r\r\r");
  try {
    for (int n = 0; n < 8; ++n) {
      d.readLine();
      if (d.inputLine.size() > 255 || d.inputLine.find(';') != std::string::npos) __builtin_trap();
    }
  } catch (const door::DoorExit&) {
  } catch (const platform::ScriptStuck&) {
    // The script ran out of input inside a chat: a wait the fuzz input never answers.
  }
  return 0;
}
