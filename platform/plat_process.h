// Process-level services: named mutexes shared between processes, activation
// of a running instance, starting programs with argument lists, the path of
// the running program, and termination requests (signals).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

// The user's private runtime folder: $XDG_RUNTIME_DIR, else /tmp/zt-<uid>
// (created 0700). Empty when neither is a folder of this user closed to
// others.
std::string Plat_RuntimeFolder();

// A named mutex held by this process. Names are Shift-JIS bytes; they are
// hashed into a lock-file name in the runtime folder, so any name works. The
// lock goes with the process: a crashed holder frees it, and a program started
// while it is held does not inherit it.
struct PlatNamedMutex;
// Null when the name is already held (by this or another process, also by an
// earlier create in this process) or the lock cannot be created;
// *alreadyHeld (may be null) tells which.
PlatNamedMutex* Plat_NamedMutexCreate(const char* name, bool* alreadyHeld);
void Plat_NamedMutexRelease(PlatNamedMutex* m);  // null is ignored

// Instance activation: the running instance listens under its instance name;
// a second start asks it to raise its window. Only processes of the same user
// are heard.
bool Plat_InstanceListen(const char* name);   // false when it cannot listen (name taken)
void Plat_InstanceStopListening();
// True when a listening instance took the request (it is handled when that
// instance next polls).
bool Plat_InstanceActivate(const char* name);
// Polled by the message pump, never blocks: true once per activation request
// received.
bool Plat_InstanceTakeActivation();

// Starts a program with an argument list, never through a shell. `program` is
// a real path (no PATH search). A null or empty argv gives {program}. Returns
// the child's pid (> 0) or -1 (also when the program cannot be started); with
// `wait`, waits for it and returns its exit status instead (-1 when it was
// killed by a signal). Children not waited for are reaped by later calls.
int Plat_Spawn(const char* program, const char* const* argv, bool wait);

// The program the desktop associates with a file (the FindExecutable stand-in):
// $VISUAL, $EDITOR, or the desktop's default text editor. Empty when none.
std::string Plat_FindAssociatedProgram(const char* realPath);
// Tests: substitute answer for Plat_FindAssociatedProgram; null restores.
void Plat_SetAssociatedProgramOverride(const char* program);

// Real path of the running executable (UTF-8, real case).
std::string Plat_ExecutablePath();
// Tests stand in for the executable file; null restores the real one.
void Plat_SetExecutablePathOverride(const char* realPath);

// Termination requests from outside (SIGINT, SIGTERM, SIGHUP): the handler
// only sets flags; the message pump turns the request into the engine's own
// quit. The handler also stores 1 into the flag given here (the engine's quit
// flag), so that every wait that watches it ends even while nothing pumps
// messages (a long start-up step, the shutdown joins).
void Plat_InstallSignalHandlers();
bool Plat_TakeTerminationRequest();
void Plat_SetTerminationFlag(std::atomic<uint8_t>* flag);
// True once a termination signal has come (it stays true): dialogs that are
// open, or that open later, answer as their close would, so that a modal
// dialog never keeps the process from ending.
bool Plat_TerminationSeen();
// Tests: substitute for Plat_Spawn (record instead of starting); null restores.
typedef int (*PlatSpawnHook)(const char* program, const char* const* argv, bool wait);
void Plat_SetSpawnHook(PlatSpawnHook hook);
