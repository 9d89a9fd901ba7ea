// A caller on an inherited telnet socket: libtelnet takes out option
// negotiation and commands, IAC IAC is byte 255, CR NUL and CR LF are one
// Enter, and a 255 sent is doubled.
#include <cstddef>
#include <libtelnet.h>

#include "platform/FdLine.h"

namespace platform {
namespace {

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

class TelnetLine : public FdLine {
 public:
  explicit TelnetLine(int fd) : FdLine(fd, fd, true) {
    telnet_ = telnet_init(kOptions, &TelnetLine::onEvent, 0, this);
    // The door echoes; the caller's terminal should send each key as it is typed.
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    flushOut();
  }
  ~TelnetLine() override {
    if (telnet_) telnet_free(telnet_);
  }

  void send(std::string_view bytes) override {
    if (closed_) return;
    telnet_send(telnet_, bytes.data(), bytes.size());
    flushOut();
  }

 protected:
  void received(const char* data, std::size_t size) override {
    telnet_recv(telnet_, data, size);
    flushOut();  // answers to the caller's negotiation
  }

 private:
  static void onEvent(telnet_t*, telnet_event_t* ev, void* user) {
    auto* self = static_cast<TelnetLine*>(user);
    switch (ev->type) {
      case TELNET_EV_DATA: self->data(ev->data.buffer, ev->data.size); break;
      case TELNET_EV_SEND: self->out_.append(ev->data.buffer, ev->data.size); break;
      default: break;
    }
  }

  void data(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = p[i];
      if (afterCr_ && (c == '\n' || c == '\0')) {
        afterCr_ = false;
        continue;
      }
      afterCr_ = c == '\r';
      buffer_.push_back(c);
    }
  }

  void flushOut() {
    if (out_.empty()) return;
    std::string bytes;
    bytes.swap(out_);
    writeAll(bytes);
  }

  telnet_t* telnet_ = nullptr;
  std::string out_;
  bool afterCr_ = false;
};

}  // namespace

std::unique_ptr<CallerLine> makeTelnetLine(int fd) { return std::make_unique<TelnetLine>(fd); }

}  // namespace platform
