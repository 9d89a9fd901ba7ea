// zmbplanted.so: a console module an ordinary user puts beside the door. Its constructor, if it
// ever ran, would leave a mark at ZMB_PLANTED_MARK, and it offers the module's entry too.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveMark(void) {
  const char* mark = getenv("ZMB_PLANTED_MARK");
  if (mark) close(open(mark, O_WRONLY | O_CREAT, 0644));
}

void* zmbOpenSysopTerminal(int standardStreamsToo) {
  (void)standardStreamsToo;
  leaveMark();
  return NULL;
}
