// Watching a program started with Plat_Spawn (without waiting): whether it
// still runs, waiting for its end with a time limit, and stopping it.
#pragma once
#include <cstdint>

enum PlatChildState : int {
  PLAT_CHILD_RUNNING = 0,
  PLAT_CHILD_EXITED = 1,  // ended; the exit code is known unless it was killed
};

// Never blocks. On PLAT_CHILD_EXITED *exitCode (may be null) receives the exit
// status, or -1 when the child was ended by a signal or was already collected
// (a child is collected once; asking again reports it ended, code -1).
PlatChildState Plat_ChildPoll(int pid, int* exitCode);
// Polls every `intervalMs` until the child ends or `limitMs` have passed
// (measured on Plat_TimeMs). True when it ended.
bool Plat_ChildWait(int pid, uint32_t limitMs, uint32_t intervalMs, int* exitCode);
// Stops the child (SIGKILL) and collects it.
void Plat_ChildKill(int pid);
