// A door on the in-memory platform, for the fuzz targets and the benchmark.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "door/core/Door.h"
#include "platform/Clock.h"
#include "platform/ConsoleModel.h"
#include "platform/Events.h"
#include "platform/MemoryDevices.h"

namespace inmemory {

/// Enters a scratch folder once per process (in memory when /dev/shm is there), removed at exit.
inline void enterScratchFolder() {
  static std::string folder;
  if (!folder.empty()) return;
  folder = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/zmbfuzz.XXXXXX");
  if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
}

/// Forwards to a line the target keeps.
class KeptLine : public platform::CallerLine {
 public:
  explicit KeptLine(platform::MemoryLine& l) : l_(l) {}
  void send(std::string_view b) override { l_.send(b); }
  bool byteWaiting() override { return l_.byteWaiting(); }
  std::uint8_t readByte() override { return l_.readByte(); }
  std::uint8_t modemStatus() override { return l_.modemStatus(); }
  std::uint8_t modemControl() override { return l_.modemControl(); }
  void setModemControl(std::uint8_t v) override { l_.setModemControl(v); }
  void close() override { l_.close(); }
  int pollFd() const override { return -1; }
  bool takesEachLine() const override { return l_.takesEachLine(); }

 private:
  platform::MemoryLine& l_;
};

struct MemoryDoor {
  platform::ConsoleModel console;
  platform::ScriptedKeyboard keyboard;
  platform::ManualClock clock{12, 0, 0};
  platform::ScriptedEvents events{clock};
  platform::MemoryLine line;
  door::Door door{door::Platform{
      console, keyboard, clock, events,
      [this](const std::string&, int) -> std::unique_ptr<platform::CallerLine> {
        return std::make_unique<KeptLine>(line);
      },
      [](const std::string&) { return true; },
      {}, {}, {}}};
};

}  // namespace inmemory
