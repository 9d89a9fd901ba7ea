// The process: its command tail, and the sysop's command interpreter.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class ConsoleModel;

/// Writes the whole text to a descriptor, as one piece where it can; false when it could not
/// (errno says why). The programs' messages go out this way, with no stream buffer between.
bool writeText(int fd, std::string_view text);

/// Answers --help (the usage) and --version on standard output; the exit status when the command
/// line was one of them, -1 when it was not.
int answerInformationOption(int argc, char** argv, const char* program, const char* usage);

/// The folder of the running program (empty when it cannot be told).
std::string programFolder();
/// The path of a program installed beside this one (zmbdoor beside zmbinit), or its bare name.
std::string programBeside(const char* name);

/// The command tail as DOS gives it: the words joined by blanks, upper-cased, leading blanks removed.
std::string commandTail(int argc, char** argv);
/// The command tail with its letters as typed (file names on this system are case-sensitive).
std::string rawCommandTail(int argc, char** argv);

/// Runs the sysop's command interpreter ($SHELL, else /bin/sh) on the local terminal until the
/// sysop leaves it (EXIT works as exit does), with the console's view stepped aside and the banner
/// written above the shell's first prompt. Returns false when there is no local terminal to run it on.
bool runShell(ConsoleModel& console, const std::string& banner);

}  // namespace platform
