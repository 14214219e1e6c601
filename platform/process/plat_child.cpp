// Watching spawned children through waitpid.
#include "platform/process/plat_child.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

#include "platform/time/plat_time.h"

PlatChildState Plat_ChildPoll(int pid, int* exitCode) {
  int code = -1;
  if (pid > 0) {
    int status = 0;
    pid_t r;
    do r = waitpid(pid_t(pid), &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return PLAT_CHILD_RUNNING;
    // r < 0: not (or no longer) our child, so nothing runs that we could
    // wait for.
    if (r == pid_t(pid) && WIFEXITED(status)) code = WEXITSTATUS(status);
  }
  if (exitCode) *exitCode = code;
  return PLAT_CHILD_EXITED;
}

bool Plat_ChildWait(int pid, uint32_t limitMs, uint32_t intervalMs, int* exitCode) {
  uint32_t start = Plat_TimeMs();
  for (;;) {
    if (Plat_ChildPoll(pid, exitCode) == PLAT_CHILD_EXITED) return true;
    if (Plat_TimeMs() - start >= limitMs) return false;
    Plat_SleepMs(intervalMs);
  }
}

void Plat_ChildKill(int pid) {
  if (pid <= 0) return;
  // Only a child we have not collected yet: a collected pid may belong to
  // another process by now.
  siginfo_t info{};
  if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;
  kill(pid_t(pid), SIGKILL);
  int status;
  while (waitpid(pid_t(pid), &status, 0) < 0 && errno == EINTR) {
  }
}
