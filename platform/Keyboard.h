// The local keyboard as the PC gives it: a non-waiting read of one key.
#pragma once

#include <string>

namespace platform {

/// PC scan codes of the keys that arrive as byte 0 and a code.
namespace scan {
inline constexpr int f1 = 59, f5 = 63, f6 = 64, f9 = 67, f10 = 68, up = 72, down = 80;
}

/// The two-byte text of a key without a character (byte 0 and its scan code).
inline std::string extendedKey(int scanCode) {
  return std::string(1, '\0') + static_cast<char>(scanCode);
}

/// The local keyboard. Abstract so that tests can script the keys.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// The next key, or empty when none waits: one byte for an ordinary key, byte 0 and the
  /// scan code for a function or cursor key.
  virtual std::string readKey() = 0;
  /// Whether a key waits, without taking it.
  virtual bool keyWaiting() = 0;
  /// A descriptor that poll() reports readable when keys arrive, or -1.
  virtual int pollFd() const = 0;
};

/// The keyboard of a console without a terminal: no key ever comes.
class NoKeyboard : public Keyboard {
 public:
  std::string readKey() override { return {}; }
  bool keyWaiting() override { return false; }
  int pollFd() const override { return -1; }
};

}  // namespace platform
