// Process-level services: named mutexes shared between processes, activation
// of a running instance, starting programs with argument lists, the path of
// the running program, and termination requests (signals).
#pragma once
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

// Path of the running program (UTF-8, real case): the path it was started by
// when Plat_NoteStartPath found one (a link keeps its own name and folder),
// else the file itself (/proc/self/exe).
std::string Plat_ExecutablePath();
// Called first thing with argv[0] (before the working folder changes): finds
// the path the program was started by, and keeps it when it is this program.
void Plat_NoteStartPath(const char* argv0);
// The path argv[0] stands for: with a slash, taken against `startFolder`;
// a bare name, the first executable file of that name along `pathVariable`.
// The folder part is resolved, the last component kept (a link stays the
// link). Empty when nothing is found.
std::string Plat_ResolveStartPath(const char* argv0, const char* startFolder, const char* pathVariable);
// Tests stand in for the executable file; null restores the real one.
void Plat_SetExecutablePathOverride(const char* realPath);

// Termination requests from outside (SIGINT, SIGTERM, SIGHUP): the handler
// only sets a flag; the message pump turns it into the engine's own quit.
void Plat_InstallSignalHandlers();
bool Plat_TakeTerminationRequest();
// Tests: substitute for Plat_Spawn (record instead of starting); null restores.
typedef int (*PlatSpawnHook)(const char* program, const char* const* argv, bool wait);
void Plat_SetSpawnHook(PlatSpawnHook hook);
