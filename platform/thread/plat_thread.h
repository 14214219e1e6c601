// Threads, recursive locks and events (auto- and manual-reset), standing in for
// critical sections, Win32 events and _beginthreadex; and the main thread, with
// the calls other threads hand to it.
#pragma once
#include <cstdint>

constexpr uint32_t PLAT_INFINITE = 0xffffffffu;

struct PlatMutex;   // recursive, like a critical section
PlatMutex* Plat_MutexCreate();
void Plat_MutexDestroy(PlatMutex* m);
void Plat_MutexLock(PlatMutex* m);
void Plat_MutexUnlock(PlatMutex* m);

struct PlatEvent;
PlatEvent* Plat_EventCreate(bool manualReset, bool initiallySet);
void Plat_EventDestroy(PlatEvent* e);
void Plat_EventSet(PlatEvent* e);
void Plat_EventReset(PlatEvent* e);
// True when the event was set within the time; an auto-reset event is cleared
// by the wait that takes it.
bool Plat_EventWait(PlatEvent* e, uint32_t timeoutMs);
// Waits until every event is set (WaitForMultipleObjects with wait-all).
bool Plat_EventWaitAll(PlatEvent* const* events, int count, uint32_t timeoutMs);

// Calls that must run on the main thread (SDL video): from another thread the
// call is queued and the caller waits until the main thread has run it. The
// main thread serves these calls in its message pump (plat_window.h), even
// while other messages are held back, and in every wait of this file.
void Plat_RunOnMainThread(void (*fn)(void*), void* arg);
void Plat_SetMainThread();   // the calling thread becomes the main thread
bool Plat_IsMainThread();    // true also while no main thread was set
// Runs the calls other threads are waiting for; for main-thread loops that
// wait on something else (a thread that may itself be waiting for a call).
void Plat_ServeMainThreadCalls();
// True while another thread waits for the main thread to run a call (read
// without a lock, for the waits below).
bool Plat_MainThreadCallsWaiting();
// How to wake the message pump when a call arrives: the pump waits on its own
// queue (and in the backend), which the window service above this one owns,
// so that service installs it here.
void Plat_SetMainThreadWaker(void (*wake)());

// On the main thread waits for events, joins and contended locks keep running
// the calls other threads hand to the main thread, so a thread that needs the
// main thread while it is waited for cannot deadlock. Wakes such waits when a
// call arrives (Plat_RunOnMainThread calls it).
void Plat_WakeWaiters();
// Sleeps `ms` milliseconds, running handed-over calls when on the main thread
// (Plat_SleepMs uses it there).
void Plat_SleepServingCalls(uint32_t ms);

struct PlatThread;
typedef void (*PlatThreadFn)(void* arg);
PlatThread* Plat_ThreadStart(PlatThreadFn fn, void* arg);  // null on failure
// Makes the next thread start fail, as when the system has no thread left
// (tests of the failure paths).
void Plat_FailNextThreadStart();
void Plat_ThreadJoin(PlatThread* t);                         // joins and frees
void Plat_ThreadDetach(PlatThread* t);                       // lets it run on, frees the handle
int Plat_CpuCount();
