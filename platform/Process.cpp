// Command tail of the process.
#include "platform/Process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/AsciiCase.h"

namespace platform {

int answerInformationOption(int argc, char** argv, const char* program, const char* usage) {
  if (argc != 2) return -1;
  const std::string_view option = argv[1];
  if (option == "--help") std::fputs(usage, stdout);
  else if (option == "--version") std::printf("%s (Zambrel) %s\n", program, ZMB_VERSION);
  else return -1;
  // As the GNU tools do: an answer that could not be written is a failure, and says why.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(errno));
    return 1;
  }
  return 0;
}

std::string programFolder() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  const std::string path(self, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string programBeside(const char* name) {
  const std::string folder = programFolder();
  if (folder.empty()) return name;
  const std::string path = folder + "/" + name;
  return access(path.c_str(), X_OK) == 0 ? path : std::string(name);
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
  const auto first = tail.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : tail.substr(first);
}

}  // namespace platform
