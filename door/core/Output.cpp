// Terminal output: the pending text written in seven colours on the local
// screen and to the caller, line ends with their page and time checks, the
// More prompt, the screen clear and the ENTER prompt.
#include <algorithm>

#include "door/core/Door.h"

namespace door {
namespace {

struct ColourEntry {
  int foreground;
  char sequence[10];  // after ESC; held here, not pointed at, so the table needs no relocation
};

constexpr ColourEntry kColours[7] = {
    {9, "[1;34;40m"},  {10, "[1;32;40m"}, {11, "[1;36;40m"}, {12, "[1;31;40m"},
    {13, "[1;35;40m"}, {14, "[1;33;40m"}, {15, "[1;37;40m"},
};

}  // namespace

void Door::setAnsiMode(bool on) {
  for (int i = 0; i < 7; ++i) colourEscapes[i] = on ? std::string("\x1b") + kColours[i].sequence : std::string();
}

void Door::sendToCaller(std::string_view bytes) {
  if (!remote()) return;
  outgoing_.append(bytes);
  if (outgoing_.size() >= kOutgoingFlush) flushToCaller();  // more than a screen
}

std::int64_t Door::sendLimitMs() {
  // A caller who takes no byte for as long as the inactivity limit has gone; within an answer's
  // wait, the send gives up no later than the wait itself.
  std::int64_t limitMs = static_cast<std::int64_t>(inactivityMinutes() * 60000);
  if (reading_) limitMs = std::max<std::int64_t>(0, std::min(limitMs, millisUntil(inputDeadline)));
  return limitMs;
}

void Door::flushToCaller() {
  if (outgoing_.empty() || !line_) return;
  std::string bytes;
  bytes.swap(outgoing_);
  line_->send(bytes);
  // The queue's room comes back once the bytes are out, unless more was queued meanwhile.
  bytes.clear();
  if (outgoing_.empty()) outgoing_.swap(bytes);
}

void Door::writeInColour(TextColour colour) {
  const auto i = static_cast<std::size_t>(colour);
  p_.console.setColour(kColours[i].foreground, 0);
  remoteColourText = colourEscapes[i];
  emitPending();
}

void Door::write(TextColour colour, std::string_view text) {
  pendingText = text;
  writeInColour(colour);
}

void Door::blankLine() {
  pendingText = " ";
  endLine();
}

void Door::emitPending() {
  serviceKeys();
  localWrite(pendingText);
  checkCarrier();
  if (remote()) sendToCaller(remoteColourText + pendingText);
  pendingText.clear();
  remoteColourText.clear();
}

void Door::endLine() {
  serviceKeys();
  if (pendingNoLineEnd == 1) {
    pendingNoLineEnd = 0;
    localWrite(pendingText);
    if (remote()) {
      sendToCaller(remoteColourText + pendingText);
      remoteColourText.clear();
      if (line_->takesEachLine()) flushToCaller();
      checkCarrier();
    }
  } else {
    outputLineCount += 1;
    localWrite(pendingText);
    p_.console.newLine();
    if (remote()) {
      sendToCaller(remoteColourText + pendingText + crText + lfText);
      remoteColourText.clear();
      if (line_->takesEachLine()) flushToCaller();
      checkCarrier();
    }
  }
  pendingText.clear();
  if (outputLineCount == 23) morePrompt();
  checkTimeLimit();
  warnTimeLeft();
  pendingNoLineEnd = 0;
}

void Door::morePrompt() {
  if (nonStop == 1) {
    outputLineCount = 0;
    return;
  }
  endLine();
  std::string answer;
  while (true) {
    write(TextColour::brightBlue, "More:");
    write(TextColour::brightGreen, " (Enter) or (C)ontinue, or (N)onstop? ");
    readLine();
    answer = inputLine.empty() ? std::string() : upperCase(inputLine.substr(inputLine.size() - 1));
    inputLine = answer;
    if (answer.empty() || answer == "C" || answer == "N") break;
  }
  if (answer == "N") nonStop = 1;
  outputLineCount = 0;
}

void Door::clearScreen() {
  pendingText = "\f";
  endLine();
}

void Door::pressEnterPrompt() {
  outputLineCount = 0;
  write(TextColour::brightWhite, "Press ");
  write(TextColour::brightGreen, "[ENTER]");
  write(TextColour::brightWhite, " to continue...");
  readLine();
}

}  // namespace door
