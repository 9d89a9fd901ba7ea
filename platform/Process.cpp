// Command tail of the process.
#include "platform/Process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/AsciiCase.h"
#include "platform/SystemCalls.h"

namespace platform {

// Writes text straight to descriptors, answers the information options, locates neighbouring
// programs through /proc, and rebuilds the argument string. The option answer goes out through
// writeText, which resumes after a partial or interrupted write and returns true at once for empty
// text. programBeside builds on programFolder, and commandTail on rawCommandTail; no state is kept
// between calls.
bool writeText(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = sys::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int answerInformationOption(int argc, char** argv, const char* program, const char* usage) {
  // Exactly one argument counts: --help followed by another word gives -1.
  if (argc != 2) return -1;
  const std::string_view option = argv[1];
  std::string answer;
  if (option == "--help") answer = usage;
  else if (option == "--version") answer = std::string(program) + " (Zambrel) " + ZMB_VERSION + "\n";
  else return -1;
  // As the GNU tools do: an answer that could not be written is a failure, and says why.
  if (!writeText(1, answer)) {
    writeText(2, std::string(program) + ": cannot write to standard output: " + std::strerror(errno) + "\n");
    return 1;
  }
  return 0;
}

std::string programFolder() {
  char self[4096];
  const ssize_t n = sys::readlinkat(AT_FDCWD, "/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  // readlinkat adds no terminating NUL, so the returned length bounds the string.
  const std::string path(self, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  // "/usr/bin/zmbinit" has its last slash at 8, giving "/usr/bin".
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string programBeside(const char* name) {
  const std::string folder = programFolder();
  if (folder.empty()) return name;
  const std::string path = folder + "/" + name;
  // A missing or non-executable file falls back to the bare name.
  return sys::access(path.c_str(), X_OK) == 0 ? path : std::string(name);
}

std::string rawCommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += argv[i];
  }
  return tail;
}

std::string commandTail(int argc, char** argv) {
  std::string tail = rawCommandTail(argc, argv);
  for (char& c : tail) c = asciiUpper(c);
  // Arguments "" and "/c" join as " /C" and become "/C"; trailing blanks stay, and an all-blank
  // tail becomes empty.
  const auto first = tail.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : tail.substr(first);
}

}  // namespace platform
