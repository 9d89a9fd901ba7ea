// Line input with echo, backspace and type-ahead, and the three watches that
// can end a call: the inactivity limit, the carrier and the time limit.
#include <cmath>

#include "door/core/Door.h"
#include "platform/Signals.h"

namespace door {

std::int64_t Door::millisUntil(float deadline) {
  // A deadline is met in the first second at which the clock has passed it.
  const double d = wholePart(static_cast<double>(deadline)) + 1;
  return p_.clock.millisUntil(startDay_ * 86400 + static_cast<std::int64_t>(d));
}

void Door::waitForInput(std::optional<float> deadline) {
  p_.console.present();
  const std::int64_t timeoutMs = deadline ? millisUntil(*deadline) : -1;
  // The queued screen goes out in one send when all else of the wait is done, just before it sleeps.
  auto send = [this] { flushToCaller(); };
  p_.events.wait(p_.keyboard, remote() ? line_.get() : nullptr, timeoutMs, platform::SendFirst(send));
}

std::string Door::nextLocalKey() {
  serviceKeys();
  if (localKeys_.empty()) return {};
  std::string key = std::move(localKeys_.front());
  localKeys_.erase(localKeys_.begin());
  return key;
}

double Door::inactivityMinutes() {
  if (inactivityParsedFrom_ != inactivityMinutesText || inactivityParsedFrom_.empty()) {
    inactivityMinutes_ = numericValue(inactivityMinutesText);
    inactivityParsedFrom_ = inactivityMinutesText;
  }
  return inactivityMinutes_;
}

bool Door::typeAlong() {
  // Keys that would only be echoed and added to the answer, with no sysop's key to take between
  // them, are taken by the wait itself until anything else comes; the door then looks at the
  // limit and the carrier, and takes that, as after any wait. Past the answer's 255 characters
  // keys are still echoed, and not kept: taken so as well, a few hundred at a time, then cut off.
  if (!remote() || !localKeys_.empty()) return false;
  p_.console.present();
  const std::size_t from = inputLine.size();
  const bool full = from >= 255;
  const std::size_t room = full ? 512 : 255 - from;
  // The prompt goes out once the wait is set up, before the first key's echo.
  auto send = [this] { flushToCaller(); };
  if (!p_.events.typeAlong(p_.keyboard, *line_, millisUntil(inputDeadline), inputLine, room, platform::SendFirst(send)))
    return false;
  if (inputLine.size() > from) {
    localWrite(std::string_view(inputLine).substr(from));
    if (full) {
      inputLine.resize(from);
    } else {
      pendingText.assign(1, inputLine.back());
      pendingNoLineEnd = 1;
    }
  }
  return true;
}

void Door::readLine() {
  pendingNoLineEnd = 1;
  endLine();
  // The screen and its prompt go out in one send as the first wait for the answer begins; keys
  // typed ahead are echoed after them, through the same queue.
  inputLine.clear();
  outputLineCount = 0;
  inputDeadline = secondsSinceMidnight() + static_cast<float>(inactivityMinutes() * 60);
  struct Reading {  // a More prompt reads a line within a line
    bool& flag;
    bool was;
    ~Reading() { flag = was; }
  } reading{reading_, reading_};
  reading_ = true;
  // The inactivity limit is looked at after every wait and before every key taken without one:
  // once a key as a caller types. A wait begun once the limit has passed returns at once, and the
  // look after it ends the call.
  bool waited = true;
  // The carrier is looked at before each key, except just after the last key's echo looked at it;
  // the wait that follows sees a hang-up itself.
  bool carrierSeen = false;
  while (true) {
    if (waited && secondsSinceMidnight() > inputDeadline) inactivityTimeOut();
    std::string key;
    if (!typeAhead.empty()) {
      key = typeAhead.substr(0, 1);
      typeAhead.erase(0, 1);
    } else {
      if (!carrierSeen) checkCarrier();
      key = nextLocalKey();
      if (key.empty() && remote() && line_->byteWaiting()) key.assign(1, static_cast<char>(line_->readByte()));
    }
    carrierSeen = false;
    if (key.empty()) {
      if (!typeAlong()) waitForInput(inputDeadline);
      waited = true;
      continue;
    }
    if (!waited && secondsSinceMidnight() > inputDeadline) inactivityTimeOut();
    waited = false;
    const auto b = static_cast<unsigned char>(key[0]);
    if (b == 13) {
      pendingNoLineEnd = 0;
      pendingText.clear();
      endLine();
      break;
    }
    // DEL is Backspace on most terminal programs (telnet, PuTTY, xterm).
    if (b == 8 || b == 7 || b == 127) {
      if (!inputLine.empty()) {
        inputLine.pop_back();
        localWrite(localEraseText);
        sendToCaller(remoteEraseText);
      }
      continue;
    }
    if (b < 32) continue;
    localWrite(key);
    sendToCaller(key);
    if (inputLine.size() < 255) {
      inputLine += key;
      pendingText = key;
      pendingNoLineEnd = 1;
      checkCarrier();
      carrierSeen = true;
    }
  }
  const auto semi = inputLine.find(';');
  if (semi != std::string::npos) {
    typeAhead += inputLine.substr(semi + 1);
    inputLine.erase(semi);
    for (char& c : typeAhead)
      if (c == ';') c = '\r';
    typeAhead.push_back('\r');
  }
  pendingNoLineEnd = 0;
  pendingText.clear();
  remoteColourText.clear();
}

void Door::inactivityTimeOut() {
  write(TextColour::brightWhite, "No input in " + inactivityMinutesText + " minutes!  Returning to ");
  write(TextColour::brightRed, caller.bbsName);
  endLine();
  closeAndExit();
}

void Door::checkCarrier() {
  if (!remote()) return;
  // Without an address for the status register, the line itself tells whether the caller is there.
  const std::uint8_t status = caller.modemStatusPort != 0 ? readRegister(caller.modemStatusPort) : lineStatus();
  if (status >= 128) return;
  auto& con = p_.console;
  con.setWindow(1, 25);
  con.clearWindow();
  for (int i = 0; i < 4; ++i) con.newLine();
  con.setColour(12, 0);
  const int column = static_cast<int>(wholePart((51.0 - static_cast<double>(caller.bbsName.size())) / 2));
  con.locate(con.row(), column < 1 ? 1 : column);
  con.print("Carrier Dropped - Returning to " + caller.bbsName);
  con.newLine();
  closeAndExit();
}

void Door::checkTimeLimit() {
  // Before start-up has set the limit (a failure while the drop file is read) no time is up.
  if (!timeLimitSet_ || !(secondsSinceMidnight() > caller.timeLimitEnd)) return;
  noticeText = "TIME LIMIT EXCEEDED!";
  pendingText.clear();
  writeInColour(TextColour::brightRed);
  showNotice();
  closeAndExit();
}

void Door::warnTimeLeft() {
  if (!timeLimitSet_ || !(secondsSinceMidnight() > caller.timeLimitEnd - 180)) return;
  const float minutes = wholePart((caller.timeLimitEnd - secondsSinceMidnight()) / 60);
  if (minutes == lastWarnedMinutes) return;
  const std::string text = "** You have" + numberText(minutes) + " minutes remaining! **";
  localWrite(text);
  p_.console.newLine();
  lastWarnedMinutes = minutes;
  sendToCaller(text + lfText + "\a");
  pendingText.clear();
  endLine();
}

void Door::showNotice() {
  localWrite(noticeText);
  p_.console.newLine();
  sendToCaller(noticeText + crText);
}

}  // namespace door
