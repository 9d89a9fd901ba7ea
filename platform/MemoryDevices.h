// In-memory keyboard and caller's line: complete working devices for the
// in-process tests, which script the keys and read the caller's bytes.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "platform/CallerLine.h"
#include "platform/Keyboard.h"

namespace platform {

/// A keyboard whose keys a test presses in advance or from a scripted step.
class ScriptedKeyboard : public Keyboard {
 public:
  /// Queues one key (one byte, or extendedKey(scan)).
  void press(std::string key) { keys_.push_back(std::move(key)); }
  /// Queues each byte of the text as a key.
  void type(std::string_view text) {
    for (char c : text) keys_.emplace_back(1, c);
  }
  std::string readKey() override;
  bool keyWaiting() override { return !keys_.empty(); }
  int pollFd() const override { return -1; }

 private:
  std::deque<std::string> keys_;
};

/// A caller's line held in memory: the test reads exactly what was sent and plays the caller.
class MemoryLine : public CallerLine {
 public:
  void send(std::string_view bytes) override;
  bool byteWaiting() override { return !incoming_.empty(); }
  std::uint8_t readByte() override;
  std::uint8_t modemStatus() override {
    if (onCarrierCheck) onCarrierCheck();
    return carrier ? (msr::carrier | msr::dsr | msr::cts) : 0;
  }
  std::uint8_t modemControl() override { return control; }
  void setModemControl(std::uint8_t value) override { control = value; }
  void close() override { closed = true; }
  int pollFd() const override { return -1; }
  void setSendLimit(SendLimit limit) override { sendLimit = std::move(limit); }
  bool takesEachLine() const override { return eachLine; }

  /// The caller types these bytes.
  void callerTypes(std::string_view bytes) { incoming_.insert(incoming_.end(), bytes.begin(), bytes.end()); }
  /// Everything sent so far, and the count of send() calls.
  std::string sent;
  int sends = 0;
  bool carrier = true;
  bool closed = false;
  /// A line that takes each line as it ends, as a serial port does.
  bool eachLine = false;
  /// The limit the last send was given (ms, asked of the door at every send), and a caller who
  /// takes no byte at all: a send then gives up at its limit and the carrier is gone, as on a real line.
  std::int64_t sendLimitMs = -1;
  SendLimit sendLimit;
  bool stopsReading = false;
  std::uint8_t control = 0;
  /// Runs after every send, so a test can act at an exact moment of the output.
  std::function<void(std::string_view)> onSend;
  /// Runs before every look at the carrier (the door looks at each line end and each wait).
  std::function<void()> onCarrierCheck;

 private:
  std::deque<char> incoming_;
};

}  // namespace platform
