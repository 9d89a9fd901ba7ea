// Fuzz target: the console's ANSI interpreter and PRINT control bytes.
#include "platform/ConsoleModel.h"

// The first half is interpreted on a fresh console. The second half then goes through both print
// and writeRaw inside a window, so leftover colours and half-finished sequences carry over between
// the calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::ConsoleModel c;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t half = size / 2;
  c.writeRaw(bytes.substr(0, half));
  // The first argument runs from 1 to 23, so it cannot pass the second: a size of 45 gives 1 + 22
  // = 23.
  c.setWindow(1 + (size % 23), 23);
  c.print(bytes.substr(half));
  c.writeRaw(bytes.substr(half));
  if (c.row() < 1 || c.row() > 25 || c.col() < 1 || c.col() > 80) __builtin_trap();
  if (c.foreground() < 0 || c.foreground() > 15 || c.background() < 0 || c.background() > 15) __builtin_trap();
  return 0;
}
