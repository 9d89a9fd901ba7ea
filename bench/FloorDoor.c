/* The floor the benchmark measures the door against: the least a door can do on its line.
 * Started as a board starts the door (its line on standard input and output, no terminal of its
 * own), it puts a terminal line in raw mode, sends one byte, then blocks in poll() and echoes
 * every byte the caller sends until the caller hangs up. */
#include <poll.h>
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios t;
  if (tcgetattr(0, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
  }
  if (write(1, "\f", 1) != 1) return 1;
  for (;;) {
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) continue;
    char buf[512];
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    if (write(1, buf, (size_t)n) != n) return 1;
  }
}
