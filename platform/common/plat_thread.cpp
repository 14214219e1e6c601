/*
 * Wraps standard mutexes, events and threads in handles that the caller must destroy, join or
 * detach. An event is a plain flag guarded by the one shared lock; setting any event wakes all
 * waiters, and each checks its own flags again.
 */
#include "platform/plat_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>

// Recursive, so a thread may lock again what it already holds, with one unlock for each lock.
struct PlatMutex {
  std::recursive_mutex m;
};

PlatMutex* Plat_MutexCreate() { return new (std::nothrow) PlatMutex; }
void Plat_MutexDestroy(PlatMutex* m) { delete m; }
void Plat_MutexLock(PlatMutex* m) { m->m.lock(); }
void Plat_MutexUnlock(PlatMutex* m) { m->m.unlock(); }

// All events share one condition variable, so a wait for several events is a
// plain predicate wait; events are few and rarely signalled. They are never
// destroyed: a detached thread may still set an event while the process runs
// its exit-time destructors.
struct EventShared {
  std::mutex lock;
  std::condition_variable cond;
};
static EventShared& Shared() {
  static EventShared* s = new EventShared;
  return *s;
}

struct PlatEvent {
  bool manualReset;
  bool set;
};

PlatEvent* Plat_EventCreate(bool manualReset, bool initiallySet) {
  return new (std::nothrow) PlatEvent{manualReset, initiallySet};
}
void Plat_EventDestroy(PlatEvent* e) { delete e; }

void Plat_EventSet(PlatEvent* e) {
  {
    std::lock_guard<std::mutex> g(Shared().lock);
    e->set = true;
  }
  Shared().cond.notify_all();
}

void Plat_EventReset(PlatEvent* e) {
  std::lock_guard<std::mutex> g(Shared().lock);
  e->set = false;
}

template <class Pred>
static bool WaitFor(std::unique_lock<std::mutex>& lk, uint32_t timeoutMs, Pred pred) {
  if (timeoutMs == PLAT_INFINITE) {
    Shared().cond.wait(lk, pred);
    return true;
  }
  return Shared().cond.wait_for(lk, std::chrono::milliseconds(timeoutMs), pred);
}

bool Plat_EventWait(PlatEvent* e, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(Shared().lock);
  if (!WaitFor(lk, timeoutMs, [e] { return e->set; })) return false;
  // Cleared under the same lock as the test, so one set lets a single waiter through. Two sets
  // before a wait still count as one.
  if (!e->manualReset) e->set = false;
  return true;
}

bool Plat_EventWaitAll(PlatEvent* const* events, int count, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(Shared().lock);
  auto all = [events, count] {
    for (int i = 0; i < count; i++)
      if (!events[i]->set) return false;
    return true;
  };
  if (!WaitFor(lk, timeoutMs, all)) return false;
  // Events are consumed only once all are set together: if A is set and B is not, a timeout leaves
  // A set.
  for (int i = 0; i < count; i++)
    if (!events[i]->manualReset) events[i]->set = false;
  return true;
}

struct PlatThread {
  std::thread t;
};

static std::atomic<bool> s_failNextStart{false};

void Plat_FailNextThreadStart() { s_failNextStart = true; }

PlatThread* Plat_ThreadStart(PlatThreadFn fn, void* arg) {
  // The exchange also clears the flag, so just one start fails.
  if (s_failNextStart.exchange(false)) return nullptr;
  PlatThread* t = new (std::nothrow) PlatThread;
  if (!t) return nullptr;
  try {
    t->t = std::thread(fn, arg);
  } catch (...) {
    delete t;
    return nullptr;
  }
  return t;
}

void Plat_ThreadJoin(PlatThread* t) {
  if (!t) return;
  // Destroying a std::thread that is still joinable ends the process, hence the join before the
  // delete.
  if (t->t.joinable()) t->t.join();
  delete t;
}

void Plat_ThreadDetach(PlatThread* t) {
  if (!t) return;
  if (t->t.joinable()) t->t.detach();
  delete t;
}

int Plat_CpuCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}
