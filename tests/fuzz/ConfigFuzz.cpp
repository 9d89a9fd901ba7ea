// Fuzz target: the ZMB.CFG reader of the set-up utility.
#include <fstream>

#include "MemoryDoor.h"
#include "setup/ConfigRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inmemory::enterScratchFolder();
  {
    // The stream lives only in this inner block, so its destructor has flushed and closed ZMB.CFG
    // before readConfigRecord runs; otherwise the reader could meet an empty or cut file.
    std::ofstream out("ZMB.CFG", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const setup::ConfigRecord r = setup::readConfigRecord();
  for (const std::string* f : {&r.bbsName, &r.sysopFirstName, &r.sysopLastName, &r.dropFilePath, &r.lockedBaud})
    if (f->find('\n') != std::string::npos) __builtin_trap();
  return 0;
}
