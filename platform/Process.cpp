// Command tail of the process.
#include "platform/Process.h"

#include <cstdio>
#include <string_view>

namespace platform {

int answerInformationOption(int argc, char** argv, const char* program, const char* usage) {
  if (argc != 2) return -1;
  const std::string_view option = argv[1];
  if (option == "--help") return std::fputs(usage, stdout) < 0 ? 1 : 0;
  if (option == "--version") return std::printf("%s (Zambrel) %s\n", program, ZMB_VERSION) < 0 ? 1 : 0;
  return -1;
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
  for (char& c : tail)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto first = tail.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : tail.substr(first);
}

}  // namespace platform
