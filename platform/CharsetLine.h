// The caller's character set: the PC's own bytes as they are, or, for a caller on a UTF-8
// terminal, each byte from 0x80 up as the character the PC draws for it, and typed UTF-8 taken
// back to the PC's bytes. "auto" asks an ANSI caller's terminal which of the two it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CallerLine.h"

namespace platform {

/// What PORTS.DEF says of the caller's character set (CHARSET=cp437, utf-8 or auto).
enum class Charset { cp437, utf8, automatic };
/// Reads the CHARSET= line of PORTS.DEF (cp437 without one); any other value throws IoError 64.
Charset charsetSetting(const std::vector<std::string>& portsLines, int line = __builtin_LINE());

/// Bytes for a UTF-8 caller: each byte from 0x80 up as its character's UTF-8, the rest as they are.
std::string cp437ToUtf8(std::string_view bytes);

/// Takes a UTF-8 caller's bytes back to the PC's: one byte for each character, '?' for one with no
/// PC form or a malformed sequence. Bytes of a character not yet complete wait for the rest.
class Utf8Decoder {
 public:
  /// Adds bytes from the line; the PC bytes they complete are appended to out.
  void take(std::string_view bytes, std::string& out);

 private:
  char32_t partial_ = 0;
  int needed_ = 0;  // continuation bytes still to come
  int have_ = 0;    // continuation bytes come so far
};

/// Where a terminal's cursor stood in the answers to ESC[6n, and the bytes that were no answer.
struct ProbeAnswers {
  std::vector<std::pair<int, int>> positions;  ///< row and column, in the order answered
  std::string rest;                            ///< keys typed in between
  std::string unfinished;                      ///< the start of an answer at the end, still to come
};
/// Takes the cursor position reports (ESC [ row ; col R) out of what a terminal sent.
ProbeAnswers takeCursorReports(std::string_view bytes);
/// From the answers before and after one two-byte character: whether the terminal is UTF-8
/// (the cursor moved one column; a PC terminal moves two).
bool answersShowUtf8(const ProbeAnswers& answers);

/// A caller's line in a character set; the probe of "auto" runs at startCall.
class CharsetLine : public CallerLine {
 public:
  CharsetLine(std::unique_ptr<CallerLine> line, Charset charset) : line_(std::move(line)), charset_(charset) {}

  void send(std::string_view bytes) override {
    if (utf8_) line_->send(cp437ToUtf8(bytes));
    else line_->send(bytes);
  }
  void setSendLimit(SendLimit limit) override { line_->setSendLimit(std::move(limit)); }
  bool byteWaiting() override;
  std::uint8_t readByte() override;
  std::uint8_t modemStatus() override { return line_->modemStatus(); }
  std::uint8_t modemControl() override { return line_->modemControl(); }
  void setModemControl(std::uint8_t value) override { line_->setModemControl(value); }
  void close() override { line_->close(); }
  int pollFd() const override { return line_->pollFd(); }
  int carrierCheckMs() const override { return line_->carrierCheckMs(); }
  void polled(short revents) override { line_->polled(revents); }
  bool isControllingTerminal() const override { return line_->isControllingTerminal(); }
  void startCall(bool ansi, int waitMs) override;
  bool sendsUtf8() const override { return utf8_; }
  bool takesEachLine() const override { return line_->takesEachLine(); }
  /// The line's own, where the PC's bytes go as they are and nothing taken waits here.
  std::size_t echoTyped(std::string& typed, std::size_t room) override {
    if (utf8_ || !raw_.empty() || taken_ < decoded_.size()) return 0;
    return line_->echoTyped(typed, room);
  }
  bool typeAlongOn(int setFd, std::string& typed, std::size_t room, short& wakeEvents) override {
    if (utf8_ || !raw_.empty() || taken_ < decoded_.size()) return false;
    return line_->typeAlongOn(setFd, typed, room, wakeEvents);
  }

 private:
  std::unique_ptr<CallerLine> line_;
  Charset charset_;
  bool utf8_ = false;
  std::string raw_;      // bytes taken off the line, not yet decoded
  std::string decoded_;  // the PC bytes the caller typed, in order
  std::size_t taken_ = 0;
  Utf8Decoder decoder_;
};

}  // namespace platform
