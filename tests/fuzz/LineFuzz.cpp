// Fuzz target: the caller's bytes on real descriptors, a plain line or a telnet line (its IAC
// parser and negotiation) over a socket pair. Input: a kind byte, then what the caller sends.
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Events.h"
#include "platform/Keyboard.h"
#include "platform/Lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 32768) return 0;  // within what one socket holds
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  const bool telnet = data[0] & 1;
  auto line = platform::openDevice({telnet ? platform::PortDevice::Kind::telnet : platform::PortDevice::Kind::fd, "", sv[0]}, {});
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (write(sv[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) __builtin_trap();
  if (data[0] & 2) shutdown(sv[1], SHUT_WR);  // the caller hangs up after sending
  std::string got;
  platform::NoKeyboard keyboard;
  platform::PollEvents events;
  for (int rounds = 0; rounds < 64 && line->modemStatus() >= 128; ++rounds) {
    events.wait(keyboard, line.get(), 0);  // as the door waits: the line learns what poll() saw
    while (line->byteWaiting()) got.push_back(static_cast<char>(line->readByte()));
  }
  // A plain line gives every byte as sent; a telnet line never gives more than came.
  if (!telnet && got.size() > bytes.size()) __builtin_trap();
  if (!telnet && got != bytes.substr(0, got.size())) __builtin_trap();
  if (telnet && got.size() > bytes.size()) __builtin_trap();
  line->send(bytes.substr(0, 256));  // answers and data back, IAC doubled
  line->close();
  close(sv[1]);
  return 0;
}
