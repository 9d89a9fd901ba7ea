// Fuzz target: a caller's terminal answering the character-set probe with any bytes, then typing
// any bytes, on a line in "auto"; and the PC bytes sent to a UTF-8 caller, read back.
#include <memory>
#include <string>

#include "platform/CharsetLine.h"
#include "platform/MemoryDevices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = input.size() * data[0] / 256;
  auto memory = std::make_unique<platform::MemoryLine>();
  platform::MemoryLine& raw = *memory;
  platform::CharsetLine line(std::move(memory), platform::Charset::automatic);
  raw.callerTypes(input.substr(0, split));  // the answers, and keys typed among them
  line.startCall(true, 0);
  raw.callerTypes(input.substr(split));
  std::size_t keys = 0;
  while (line.byteWaiting()) {
    line.readByte();
    ++keys;
  }
  if (keys > input.size()) __builtin_trap();  // never more keys than bytes came
  // Whatever the door sends a UTF-8 caller reads back as the same PC bytes.
  std::string back;
  platform::Utf8Decoder().take(platform::cp437ToUtf8(input), back);
  if (back != input) __builtin_trap();
  return 0;
}
