// The floor for tools/windowcost.py: the least a program can do at the line's full rate over a
// pseudo-terminal. Wakes when bytes are readable, reads them, finds the frames, answers each HIT
// frame with ACK and writes one journal line per frame in one write per wake. Nothing else.
//
//     cc -O2 -o /tmp/floor tools/floor.c && /tmp/floor /dev/pts/N [JOURNAL]
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include <time.h>
int main(int argc, char** argv) {
  int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
  int journal = argc > 2 ? open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
  struct termios t; tcgetattr(fd, &t); cfmakeraw(&t); tcsetattr(fd, TCSANOW, &t);
  unsigned char buf[4096], frame[300]; int state = 0, need = 0, have = 0;
  char line[65536];
  unsigned char ack[] = {35, 7, (unsigned char)(35 + 7 + 'A' + 'C' + 'K'), 3, 'A', 'C', 'K'};
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 1000) < 0) return 1;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) continue;
    int len = 0;
    for (ssize_t i = 0; i < n; i++) {
      unsigned char c = buf[i];
      if (state == 0) { if (c == 35) { frame[0] = c; have = 1; state = 1; } continue; }
      frame[have++] = c;
      if (have == 4) need = 4 + c;
      if (have >= 4 && have == need) {
        if (need == 14 && frame[4] == 'H' && frame[5] == 'I' && frame[6] == 'T') write(fd, ack, sizeof ack);
        if (journal >= 0) { len += snprintf(line + len, sizeof line - len, "2026-12-16 00:00:00.000\t%.*s\n", need - 4, (char*)frame + 4); }
        state = 0; have = 0;
      }
    }
    if (journal >= 0 && len) write(journal, line, len);
  }
}
