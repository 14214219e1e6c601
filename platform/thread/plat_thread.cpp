// Threads, locks and events, and the calls other threads hand to the main
// thread. On the main thread every wait here (an event, a join, a contended
// lock) keeps running those calls: a worker that needs the main thread (to
// show a dialog) while the main thread waits for that very worker must not
// hang both.
#include "platform/thread/plat_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>

// ---- main thread and cross-thread calls ----

struct MainCall {
  void (*fn)(void*);
  void* arg;
  bool done;
};

static std::mutex s_callLock;   // main-thread calls, the main thread's id
static std::condition_variable s_callCv;    // a call finished
static std::deque<MainCall*> s_calls;
static std::atomic<int> s_callsWaiting{0};   // s_calls.size(), readable without the lock
static bool s_haveMainThread = false;
static std::thread::id s_mainThread;
static std::atomic<void (*)()> s_mainWaker{nullptr};   // wakes the message pump

void Plat_SetMainThread() {
  std::lock_guard<std::mutex> g(s_callLock);
  s_mainThread = std::this_thread::get_id();
  s_haveMainThread = true;
}

bool Plat_IsMainThread() {
  std::lock_guard<std::mutex> g(s_callLock);
  return !s_haveMainThread || s_mainThread == std::this_thread::get_id();
}

void Plat_SetMainThreadWaker(void (*wake)()) { s_mainWaker.store(wake); }

void Plat_ServeMainThreadCalls() {
  if (!Plat_IsMainThread()) return;
  std::unique_lock<std::mutex> g(s_callLock);
  while (!s_calls.empty()) {
    MainCall* c = s_calls.front();
    s_calls.pop_front();
    s_callsWaiting.fetch_sub(1, std::memory_order_release);
    g.unlock();
    c->fn(c->arg);
    g.lock();
    c->done = true;
    s_callCv.notify_all();
  }
}

bool Plat_MainThreadCallsWaiting() { return s_callsWaiting.load(std::memory_order_acquire) > 0; }

void Plat_RunOnMainThread(void (*fn)(void*), void* arg) {
  if (Plat_IsMainThread()) {
    fn(arg);
    return;
  }
  MainCall call{fn, arg, false};
  std::unique_lock<std::mutex> g(s_callLock);
  s_calls.push_back(&call);
  s_callsWaiting.fetch_add(1, std::memory_order_release);
  g.unlock();
  if (void (*wake)() = s_mainWaker.load()) wake();   // the main thread may be in its message pump
  Plat_WakeWaiters();   // the main thread may be waiting on an event or a join
  g.lock();
  s_callCv.wait(g, [&] { return call.done; });
}

// ---- locks ----

struct PlatMutex {
  std::recursive_mutex m;
};

// How long a main thread blocked on a lock waits between looks for calls to
// run. Plain tries with short sleeps rather than timed locks: the race
// checker cannot see a lock taken by a timed wait, and would then report
// every access it guards.
constexpr auto MAIN_LOCK_SLICE = std::chrono::microseconds(500);

PlatMutex* Plat_MutexCreate() { return new (std::nothrow) PlatMutex; }
void Plat_MutexDestroy(PlatMutex* m) { delete m; }
void Plat_MutexLock(PlatMutex* m) {
  if (m->m.try_lock()) return;
  if (!Plat_IsMainThread()) {
    m->m.lock();
    return;
  }
  for (;;) {
    Plat_ServeMainThreadCalls();
    if (m->m.try_lock()) return;
    std::this_thread::sleep_for(MAIN_LOCK_SLICE);
    if (m->m.try_lock()) return;
  }
}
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

void Plat_WakeWaiters() {
  { std::lock_guard<std::mutex> g(Shared().lock); }
  Shared().cond.notify_all();
}

// Waits until pred holds (true) or the time is up (false). On the main thread
// a call handed over meanwhile wakes the wait and runs; the wait goes on.
template <class Pred>
static bool WaitFor(std::unique_lock<std::mutex>& lk, uint32_t timeoutMs, Pred pred) {
  bool main = Plat_IsMainThread();
  auto wake = [&] { return pred() || (main && Plat_MainThreadCallsWaiting()); };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool woke = true;
    if (timeoutMs == PLAT_INFINITE) Shared().cond.wait(lk, wake);
    else woke = Shared().cond.wait_until(lk, deadline, wake);
    if (pred()) return true;
    if (!woke) return false;
    lk.unlock();
    Plat_ServeMainThreadCalls();
    lk.lock();
  }
}

void Plat_SleepServingCalls(uint32_t ms) {
  std::unique_lock<std::mutex> lk(Shared().lock);
  WaitFor(lk, ms, [] { return false; });
}

bool Plat_EventWait(PlatEvent* e, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(Shared().lock);
  if (!WaitFor(lk, timeoutMs, [e] { return e->set; })) return false;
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
  for (int i = 0; i < count; i++)
    if (!events[i]->manualReset) events[i]->set = false;
  return true;
}

// The "ended" event is shared by the thread and its handle: whichever lets go
// last frees it, so a detached thread leaves nothing behind.
struct PlatThreadEnd {
  PlatEvent* ended;   // set when the thread's function has returned
  std::atomic<int> refs;
};

static void ReleaseThreadEnd(PlatThreadEnd* e) {
  if (e->refs.fetch_sub(1) == 1) {
    Plat_EventDestroy(e->ended);
    delete e;
  }
}

struct PlatThread {
  std::thread t;
  PlatThreadEnd* end;
};

static std::atomic<bool> s_failNextStart{false};

void Plat_FailNextThreadStart() { s_failNextStart = true; }

PlatThread* Plat_ThreadStart(PlatThreadFn fn, void* arg) {
  if (s_failNextStart.exchange(false)) return nullptr;
  PlatThread* t = new (std::nothrow) PlatThread;
  if (!t) return nullptr;
  t->end = new (std::nothrow) PlatThreadEnd;
  if (t->end) t->end->ended = Plat_EventCreate(true, false);
  if (!t->end || !t->end->ended) {
    delete t->end;
    delete t;
    return nullptr;
  }
  t->end->refs = 2;
  try {
    PlatThreadEnd* end = t->end;
    t->t = std::thread([fn, arg, end] {
      fn(arg);
      Plat_EventSet(end->ended);
      ReleaseThreadEnd(end);
    });
  } catch (...) {
    Plat_EventDestroy(t->end->ended);
    delete t->end;
    delete t;
    return nullptr;
  }
  return t;
}

void Plat_ThreadJoin(PlatThread* t) {
  if (!t) return;
  if (t->t.joinable()) {
    // The main thread waits on the event, which runs handed-over calls, and
    // joins only a thread that has finished.
    if (Plat_IsMainThread()) Plat_EventWait(t->end->ended, PLAT_INFINITE);
    t->t.join();
  }
  ReleaseThreadEnd(t->end);
  delete t;
}

void Plat_ThreadDetach(PlatThread* t) {
  if (!t) return;
  if (t->t.joinable()) t->t.detach();
  ReleaseThreadEnd(t->end);
  delete t;
}

int Plat_CpuCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}
