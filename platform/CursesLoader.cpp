// The sysop's terminal for the door: the terminal module (and ncurses with it) is loaded only
// when a console is to be drawn, from beside the program or from the package's library folder.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/Process.h"
#include "platform/SysopTerminal.h"

namespace platform {
namespace {

using OpenTerminal = SysopTerminal* (*)(bool);

OpenTerminal loadModule() {
  static OpenTerminal open = [] () -> OpenTerminal {
    const std::string here = programFolder();
    if (here.empty()) return nullptr;
    std::string why;
    // Built: beside the program. Installed: /usr/lib/zambrel beside /usr/games.
    for (const std::string& path : {here + "/zmbcurses.so", here + "/../lib/zambrel/zmbcurses.so"}) {
      if (access(path.c_str(), R_OK) != 0) continue;
      if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (auto entry = reinterpret_cast<OpenTerminal>(dlsym(module, "zmbOpenSysopTerminal"))) return entry;
      }
      const char* error = dlerror();  // read once: a second call says nothing
      why = error ? error : path;
    }
    std::fprintf(stderr, "zmbdoor: the sysop's console cannot be drawn: %s\n",
                 why.empty() ? "zmbcurses.so is not installed beside the door" : why.c_str());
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
