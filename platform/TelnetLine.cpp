// A caller on an inherited telnet socket: option negotiation and commands are taken out of what
// the caller sends, IAC IAC is byte 255, CR NUL and CR LF are one Enter, and a 255 sent is
// doubled. The door offers to echo and to suppress go-ahead, and takes binary both ways; any
// other option is refused, each request answered at most once so that no two ends loop.
#include <array>
#include <cstddef>

#include "platform/FdLine.h"

namespace platform {
namespace {

namespace telnet {
constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr unsigned char kBinary = 0, kEcho = 1, kSga = 3;
}  // namespace telnet

class TelnetLine : public FdLine {
 public:
  explicit TelnetLine(int fd) : FdLine(fd, fd, true) {
    filters_ = true;
    // The door echoes; the caller's terminal should send each key as it is typed.
    offer(telnet::kWill, telnet::kEcho);
    offer(telnet::kWill, telnet::kSga);
    flushOut();
  }

  void send(std::string_view bytes) override {
    if (closed_) return;
    for (char c : bytes) {
      out_.push_back(c);
      if (static_cast<unsigned char>(c) == telnet::kIac) out_.push_back(c);
    }
    flushOut();
  }

 protected:
  void received(const char* data, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) take(static_cast<unsigned char>(data[i]));
    flushOut();  // answers to the caller's negotiation
  }

 private:
  enum class State { data, iac, option, sub, subIac };

  // Options the door does itself (WILL), and those it lets the caller do (DO).
  static bool weDo(unsigned char option) {
    return option == telnet::kEcho || option == telnet::kSga || option == telnet::kBinary;
  }
  static bool theyMay(unsigned char option) { return option == telnet::kSga || option == telnet::kBinary; }

  void offer(unsigned char verb, unsigned char option) {
    out_ += static_cast<char>(telnet::kIac);
    out_ += static_cast<char>(verb);
    out_ += static_cast<char>(option);
    if (verb == telnet::kWill) ours_[option] = true;
    if (verb == telnet::kDo) theirs_[option] = true;
    if (verb == telnet::kWont) ours_[option] = false;
    if (verb == telnet::kDont) theirs_[option] = false;
  }

  void negotiate(unsigned char verb, unsigned char option) {
    switch (verb) {
      case telnet::kDo:
        if (!weDo(option)) offer(telnet::kWont, option);
        else if (!ours_[option]) offer(telnet::kWill, option);
        break;
      case telnet::kDont:
        if (ours_[option]) offer(telnet::kWont, option);
        break;
      case telnet::kWill:
        if (!theyMay(option)) offer(telnet::kDont, option);
        else if (!theirs_[option]) offer(telnet::kDo, option);
        break;
      case telnet::kWont:
        if (theirs_[option]) offer(telnet::kDont, option);
        break;
    }
  }

  void take(unsigned char b) {
    switch (state_) {
      case State::data:
        if (b == telnet::kIac) state_ = State::iac;
        else data(static_cast<char>(b));
        return;
      case State::iac:
        state_ = State::data;
        if (b == telnet::kIac) data(static_cast<char>(b));
        else if (b == telnet::kSb) state_ = State::sub;
        else if (b >= telnet::kWill) verb_ = b, state_ = State::option;
        return;  // any other command (NOP, GA, AYT, ...) carries nothing for the door
      case State::option:
        negotiate(verb_, b);
        state_ = State::data;
        return;
      case State::sub:
        if (b == telnet::kIac) state_ = State::subIac;
        return;
      case State::subIac:
        state_ = b == telnet::kSe ? State::data : State::sub;
        return;
    }
  }

  void data(char c) {
    if (afterCr_ && (c == '\n' || c == '\0')) {
      afterCr_ = false;
      return;
    }
    afterCr_ = c == '\r';
    buffer_.push_back(c);
  }

  void flushOut() {
    if (out_.empty()) return;
    std::string bytes;
    bytes.swap(out_);
    writeAll(bytes);
  }

  std::string out_;
  State state_ = State::data;
  unsigned char verb_ = 0;
  bool afterCr_ = false;
  std::array<bool, 256> ours_{}, theirs_{};
};

}  // namespace

std::unique_ptr<CallerLine> makeTelnetLine(int fd) { return std::make_unique<TelnetLine>(fd); }

}  // namespace platform
