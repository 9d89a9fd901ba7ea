// The scripted keyboard and the in-memory caller's line.
#include "platform/MemoryDevices.h"

namespace platform {

std::string ScriptedKeyboard::readKey() {
  if (keys_.empty()) return {};
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

void MemoryLine::send(std::string_view bytes) {
  if (!carrier) return;  // bytes to a caller who has hung up go nowhere
  if (sendLimit) sendLimitMs = sendLimit();
  if (stopsReading) {
    carrier = false;
    return;
  }
  sent.append(bytes);
  ++sends;
  if (onSend) onSend(bytes);
}

std::uint8_t MemoryLine::readByte() {
  if (incoming_.empty()) return 0;
  const auto b = static_cast<std::uint8_t>(incoming_.front());
  incoming_.pop_front();
  return b;
}

}  // namespace platform
