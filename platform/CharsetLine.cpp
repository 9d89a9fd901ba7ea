// The caller's character set: the translation both ways, and the probe that asks an ANSI
// caller's terminal whether it draws UTF-8.
#include "platform/CharsetLine.h"

#include <poll.h>

#include <ctime>

#include "platform/Clock.h"
#include "platform/Cp437.h"
#include "platform/Files.h"
#include "platform/Lines.h"
#include "platform/Signals.h"

namespace platform {
namespace {

// The most of the caller's unread bytes the line holds: a caller who types faster than the door
// reads waits in the kernel's buffer, not in the door's memory.
constexpr std::size_t kHeldInput = 4096;

// One character a UTF-8 terminal draws in one column and a PC terminal as two: é.
constexpr std::string_view kProbe = "\x1b[6n\xC3\xA9\x1b[6n";

}  // namespace

Charset charsetSetting(const std::vector<std::string>& portsLines, int line) {
  const auto value = portsSetting(portsLines, "CHARSET");
  if (!value || *value == "cp437") return Charset::cp437;
  if (*value == "utf-8" || *value == "utf8") return Charset::utf8;
  if (*value == "auto") return Charset::automatic;
  throw IoError(err::badFileName, line, "PORTS.DEF: CHARSET must be cp437, utf-8 or auto: " + *value);
}

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) out.push_back(c);
    else out += cp437HighToUtf8(b);
  }
  return out;
}

void Utf8Decoder::take(std::string_view bytes, std::string& out) {
  const auto finish = [&](char32_t ch) {
    const int pc = unicodeToCp437(ch);
    out.push_back(pc >= 0 ? static_cast<char>(pc) : '?');
    needed_ = have_ = 0;
    partial_ = 0;
  };
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b <= 0xBF) {
      if (needed_ == 0) {
        out.push_back('?');  // a continuation byte with no start
        continue;
      }
      partial_ = (partial_ << 6) | (b & 0x3F);
      if (++have_ == needed_) finish(partial_);
      continue;
    }
    if (needed_ > 0) {
      out.push_back('?');  // the character broke off
      needed_ = have_ = 0;
    }
    if (b < 0x80) {
      out.push_back(c);
    } else if (b >= 0xC2 && b <= 0xDF) {
      partial_ = b & 0x1F, needed_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      partial_ = b & 0x0F, needed_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      partial_ = b & 0x07, needed_ = 3;
    } else {
      out.push_back('?');
    }
  }
}

ProbeAnswers takeCursorReports(std::string_view bytes) {
  ProbeAnswers a;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t j = i + 2;
      int numbers[2] = {0, 0}, which = 0;
      bool digits = false, ok = true;
      while (j < bytes.size() && ok) {
        const char c = bytes[j];
        if (c >= '0' && c <= '9') {
          if (numbers[which] < 10000) numbers[which] = numbers[which] * 10 + (c - '0');
          digits = true;
        } else if (c == ';' && which == 0) {
          which = 1;
        } else {
          break;
        }
        ++j;
      }
      if (j == bytes.size()) {  // an answer not yet complete: it is no key either
        a.unfinished.assign(bytes.substr(i));
        break;
      }
      if (bytes[j] == 'R' && which == 1 && digits) {
        a.positions.emplace_back(numbers[0], numbers[1]);
        i = j + 1;
        continue;
      }
    } else if (bytes[i] == '\x1b' && i + 1 == bytes.size()) {
      a.unfinished.assign(bytes.substr(i));
      break;  // the start of an answer still to come
    }
    a.rest.push_back(bytes[i++]);
  }
  return a;
}

bool answersShowUtf8(const ProbeAnswers& answers) {
  if (answers.positions.size() < 2) return false;
  const auto [row1, col1] = answers.positions[0];
  const auto [row2, col2] = answers.positions[1];
  return row1 == row2 && col2 - col1 == 1;
}

void CharsetLine::startCall(bool ansi, int waitMs) {
  if (charset_ == Charset::utf8) utf8_ = true;
  if (charset_ != Charset::automatic || !ansi) return;
  line_->send(kProbe);
  std::string got;
  // waitMs for the first answer; once it has come, half as long again in all for the second, so
  // that a terminal on a slow link (a round trip of most of a second) is still heard.
  const std::int64_t start = steadyMillis();
  while (true) {
    while (got.size() < kHeldInput && line_->byteWaiting()) got.push_back(static_cast<char>(line_->readByte()));
    const std::size_t answered = takeCursorReports(got).positions.size();
    // A flood is no terminal answering: the probe ends with what came.
    if (got.size() >= kHeldInput || answered >= 2 || !(line_->modemStatus() & msr::carrier)) break;
    if (hangupSignalled() || terminateSignalled()) break;  // the door ends at once
    const std::int64_t left = start + (answered == 0 ? waitMs : waitMs * 3 / 2) - steadyMillis();
    if (left <= 0 || line_->pollFd() < 0) break;
    pollfd p[2] = {{line_->pollFd(), POLLIN | POLLRDHUP, 0}, {signalWakeFd(), POLLIN, 0}};
    if (poll(p, signalWakeFd() >= 0 ? 2 : 1, static_cast<int>(left)) >= 0) line_->polled(p[0].revents);
    wakeUpSeen(p[1].revents);
  }
  const ProbeAnswers answers = takeCursorReports(got);
  utf8_ = answersShowUtf8(answers);
  // What the probe drew is wiped: from where the cursor stood, or the whole line when the
  // terminal never said.
  if (!answers.positions.empty()) {
    const std::string at =
        "\x1b[" + std::to_string(answers.positions[0].first) + ";" + std::to_string(answers.positions[0].second) + "H";
    line_->send(at + "  " + at);
  } else {
    line_->send("\r\x1b[K");
  }
  raw_ += answers.rest;  // keys typed meanwhile are the caller's
}

bool CharsetLine::byteWaiting() {
  if (taken_ < decoded_.size()) return true;
  decoded_.clear();
  taken_ = 0;
  while (raw_.size() < kHeldInput && line_->byteWaiting()) raw_.push_back(static_cast<char>(line_->readByte()));
  if (raw_.empty()) return false;
  if (charset_ == Charset::automatic && raw_.find('\x1b') != std::string::npos) {
    // A cursor report that comes after the probe gave up on it is the terminal's, never the
    // caller's typing; the start of one waits for its end (a lone Escape is a key).
    ProbeAnswers a = takeCursorReports(raw_);
    std::string unfinished = std::move(a.unfinished);
    if (unfinished == "\x1b") a.rest += unfinished, unfinished.clear();
    raw_ = std::move(unfinished);
    decoded_.clear();
    if (utf8_) decoder_.take(a.rest, decoded_);
    else decoded_ = std::move(a.rest);
    return taken_ < decoded_.size();
  }
  if (utf8_) decoder_.take(raw_, decoded_);
  else decoded_.swap(raw_);
  raw_.clear();
  return taken_ < decoded_.size();
}

std::uint8_t CharsetLine::readByte() {
  if (!byteWaiting()) return 0;
  return static_cast<std::uint8_t>(decoded_[taken_++]);
}

}  // namespace platform
