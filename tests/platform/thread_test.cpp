/*
 * Exercises events, the recursive mutex and thread start, join and detach by running small static
 * functions on other threads while the test body signals them. Those functions get a pointer to
 * data on the test's stack and report through atomics or events, so a test joins them, or waits
 * for their last signal, before that data and the events go away. Waits that must succeed get the
 * long bound and return as soon as they are signalled; waits that must fail get zero or the short
 * bound, which they use up.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/thread/plat_thread.h"

// Bound for waits that must succeed; reaching it means a lost wake-up.
constexpr uint32_t LONG_WAIT = 5000;
// A wait that must time out.
constexpr uint32_t SHORT_WAIT = 30;

TEST(PlatThread, EventStates) {
  struct Case {
    bool manual, initial;
    bool first, second;  // results of two zero-time waits
  } cases[] = {
      {false, true, true, false},  // auto-reset: the wait takes it
      {true, true, true, true},    // manual-reset: stays set
      {false, false, false, false},
      {true, false, false, false},
  };
  for (const Case& c : cases) {
    PlatEvent* e = Plat_EventCreate(c.manual, c.initial);
    EXPECT_EQ(Plat_EventWait(e, 0), c.first) << c.manual << c.initial;
    EXPECT_EQ(Plat_EventWait(e, 0), c.second) << c.manual << c.initial;
    Plat_EventSet(e);
    EXPECT_TRUE(Plat_EventWait(e, 0));
    // The wait above left an auto-reset event clear and a manual-reset one set; set followed by
    // reset must leave both clear.
    Plat_EventSet(e);
    Plat_EventReset(e);
    EXPECT_FALSE(Plat_EventWait(e, SHORT_WAIT));
    Plat_EventDestroy(e);
  }
}

struct Waiters {
  PlatEvent* event;
  PlatEvent* woke;  // auto-reset, set by each waiter that got through
  std::atomic<int> count{0};
};

static void WaitOnce(void* arg) {
  Waiters* w = static_cast<Waiters*>(arg);
  if (Plat_EventWait(w->event, LONG_WAIT)) {
    // Counted before signalling, so a test that has seen woke reads a count that includes this
    // waiter.
    w->count++;
    Plat_EventSet(w->woke);
  }
}

TEST(PlatThread, AutoResetReleasesOneWaiterPerSet) {
  Waiters w;
  w.event = Plat_EventCreate(false, false);
  w.woke = Plat_EventCreate(false, false);
  PlatThread* t[2] = {Plat_ThreadStart(WaitOnce, &w), Plat_ThreadStart(WaitOnce, &w)};
  ASSERT_TRUE(t[0] && t[1]);
  // It does not matter whether a thread is waiting yet: the event stays set until one wait takes
  // it.
  Plat_EventSet(w.event);
  ASSERT_TRUE(Plat_EventWait(w.woke, LONG_WAIT));
  EXPECT_FALSE(Plat_EventWait(w.woke, SHORT_WAIT));  // the other one still waits
  EXPECT_EQ(w.count.load(), 1);
  Plat_EventSet(w.event);
  ASSERT_TRUE(Plat_EventWait(w.woke, LONG_WAIT));
  Plat_ThreadJoin(t[0]);
  Plat_ThreadJoin(t[1]);
  EXPECT_EQ(w.count.load(), 2);
  EXPECT_FALSE(Plat_EventWait(w.event, 0));  // both sets were taken
  Plat_EventDestroy(w.event);
  Plat_EventDestroy(w.woke);
}

TEST(PlatThread, ManualResetReleasesEveryWaiter) {
  Waiters w;
  w.event = Plat_EventCreate(true, false);
  w.woke = Plat_EventCreate(true, false);
  PlatThread* t[3];
  for (auto& th : t) th = Plat_ThreadStart(WaitOnce, &w);
  // Threads that reach their wait after this still get through, since nothing resets the event.
  Plat_EventSet(w.event);
  for (auto& th : t) Plat_ThreadJoin(th);
  EXPECT_EQ(w.count.load(), 3);
  EXPECT_TRUE(Plat_EventWait(w.event, 0));
  Plat_EventDestroy(w.event);
  Plat_EventDestroy(w.woke);
}

struct AllArgs {
  PlatEvent* events[2];
  std::atomic<bool> ok{false};
};

static void WaitAllThread(void* arg) {
  AllArgs* a = static_cast<AllArgs*>(arg);
  a->ok = Plat_EventWaitAll(a->events, 2, LONG_WAIT);
}

TEST(PlatThread, WaitAll) {
  PlatEvent* autoEv = Plat_EventCreate(false, false);
  PlatEvent* manualEv = Plat_EventCreate(true, false);
  PlatEvent* both[2] = {autoEv, manualEv};
  Plat_EventSet(autoEv);
  EXPECT_FALSE(Plat_EventWaitAll(both, 2, SHORT_WAIT));
  EXPECT_TRUE(Plat_EventWait(autoEv, 0));  // a failed wait-all takes nothing
  Plat_EventSet(autoEv);
  Plat_EventSet(manualEv);
  EXPECT_TRUE(Plat_EventWaitAll(both, 2, 0));
  EXPECT_FALSE(Plat_EventWait(autoEv, 0));  // taken by the wait-all
  EXPECT_TRUE(Plat_EventWait(manualEv, 0));

  // Set one at a time while another thread waits for both.
  AllArgs a;
  a.events[0] = autoEv;
  // manualEv is still set from above, so a fresh event takes its place; otherwise the wait would
  // depend on autoEv alone.
  a.events[1] = Plat_EventCreate(false, false);
  PlatThread* t = Plat_ThreadStart(WaitAllThread, &a);
  Plat_EventSet(a.events[1]);
  Plat_EventSet(a.events[0]);
  Plat_ThreadJoin(t);
  EXPECT_TRUE(a.ok.load());
  Plat_EventDestroy(a.events[1]);
  Plat_EventDestroy(autoEv);
  Plat_EventDestroy(manualEv);
}

struct LockArgs {
  PlatMutex* m;
  PlatEvent* got;
};

static void TakeLock(void* arg) {
  LockArgs* a = static_cast<LockArgs*>(arg);
  Plat_MutexLock(a->m);
  Plat_EventSet(a->got);
  Plat_MutexUnlock(a->m);
}

TEST(PlatThread, RecursiveMutexHeldUntilLastUnlock) {
  LockArgs a{Plat_MutexCreate(), Plat_EventCreate(true, false)};
  Plat_MutexLock(a.m);
  Plat_MutexLock(a.m);  // re-entry from the same thread
  // Started only after both locks are held, so the thread cannot get the mutex first.
  PlatThread* t = Plat_ThreadStart(TakeLock, &a);
  Plat_MutexUnlock(a.m);
  EXPECT_FALSE(Plat_EventWait(a.got, SHORT_WAIT));  // still held once
  Plat_MutexUnlock(a.m);
  EXPECT_TRUE(Plat_EventWait(a.got, LONG_WAIT));
  // got is set while the thread still holds the mutex, so the join must come before the mutex is
  // destroyed.
  Plat_ThreadJoin(t);
  Plat_EventDestroy(a.got);
  Plat_MutexDestroy(a.m);
}

static void Store(void* arg) { static_cast<std::atomic<int>*>(arg)->store(7); }
static void SignalDone(void* arg) { Plat_EventSet(static_cast<PlatEvent*>(arg)); }

TEST(PlatThread, StartJoinDetach) {
  std::atomic<int> v{0};
  PlatThread* t = Plat_ThreadStart(Store, &v);
  ASSERT_NE(t, nullptr);
  Plat_ThreadJoin(t);
  EXPECT_EQ(v.load(), 7);
  PlatEvent* done = Plat_EventCreate(false, false);
  // A detached thread cannot be joined, so its signal is the only sign that it ran, and done must
  // outlive that signal.
  Plat_ThreadDetach(Plat_ThreadStart(SignalDone, done));
  EXPECT_TRUE(Plat_EventWait(done, LONG_WAIT));
  Plat_ThreadJoin(nullptr);
  Plat_EventDestroy(done);
  EXPECT_GE(Plat_CpuCount(), 1);
}
