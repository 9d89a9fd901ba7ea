// The sysop's terminal for the door: the terminal module (and ncurses with it) is loaded only
// when a console is to be drawn, from beside the program or from the package's library folder,
// and only a module that no other user could have put or changed there.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/Files.h"
#include "platform/HeldFolder.h"
#include "platform/Process.h"
#include "platform/SysopTerminal.h"
#include "platform/SystemCalls.h"

namespace platform {
namespace {

using OpenTerminal = SysopTerminal* (*)(bool);

// Whether code in a file (or a folder's files) is the door's own to run: owned by root or by the
// door's effective user, and writable by nobody else.
bool trusted(const struct stat& st) {
  return (st.st_uid == 0 || st.st_uid == sys::geteuid()) && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

// Opens the module in a folder when the folder and the file are trusted; -1 with why told when not.
int openModule(const std::string& folderPath, std::string& why) {
  try {
    const files::HeldFolder folder = files::holdFolder(folderPath, __LINE__);
    struct stat st{};
    if (sys::fstat(folder.fd(), &st) != 0) return -1;
    const int fd = ::openat(folder.fd(), "zmbcurses.so", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno != ENOENT) why = folderPath + "/zmbcurses.so cannot be opened";
      return -1;
    }
    if (!trusted(st)) {
      why = folderPath + " may be written by another user than root or the door's own";
    } else if (sys::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !trusted(st)) {
      why = folderPath + "/zmbcurses.so is not a file of root's or the door's own that only its owner may write";
    } else {
      return fd;
    }
    sys::close(fd);
  } catch (const IoError& e) {
    if (e.code != err::fileNotFound) why = e.what();
  }
  return -1;
}

OpenTerminal loadModule() {
  static OpenTerminal open = [] () -> OpenTerminal {
    const std::string here = programFolder();
    if (here.empty()) return nullptr;
    std::string why;
    // Built: beside the program. Installed: /usr/lib/zambrel/console beside /usr/games. The module is
    // loaded from the descriptor that was checked, so a file renamed into its place meanwhile
    // is not the one run.
    for (const std::string& folder : {here, here + "/../lib/zambrel/console"}) {
      const int fd = openModule(folder, why);
      if (fd < 0) continue;
      void* module = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
      sys::close(fd);
      if (module) {
        if (auto entry = reinterpret_cast<OpenTerminal>(dlsym(module, "zmbOpenSysopTerminal"))) return entry;
      }
      const char* error = dlerror();  // read once: a second call says nothing
      why = error ? error : folder + "/zmbcurses.so";
    }
    writeText(2, "zmbdoor: the sysop's console cannot be drawn: " +
                     (why.empty() ? std::string("zmbcurses.so is not installed beside the door") : why) + "\n");
    return nullptr;
  }();
  return open;
}

}  // namespace

std::unique_ptr<SysopTerminal> openSysopTerminal(bool standardStreamsToo) {
  const OpenTerminal open = loadModule();
  return std::unique_ptr<SysopTerminal>(open ? open(standardStreamsToo) : nullptr);
}

}  // namespace platform
