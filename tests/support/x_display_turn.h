// Tests that move the pointer, type keys or read a window's pixels back on
// the shared virtual display take turns: without a window manager the keys go
// to the window under the pointer, and a window read back may lie under
// another test's window.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

struct XDisplayTurn {
  int fd;
  XDisplayTurn() {
    fd = open("/tmp/zt-x-display-tests.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) flock(fd, LOCK_EX);
  }
  ~XDisplayTurn() {
    if (fd >= 0) close(fd);
  }
  XDisplayTurn(const XDisplayTurn&) = delete;
  XDisplayTurn& operator=(const XDisplayTurn&) = delete;
};
