// Process-level services: named mutexes shared between processes, activation
// of a running instance, starting programs with argument lists, the path of
// the running program, and termination requests (signals).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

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
// The connection a second start opens to the instance listening under
// `name` (non-blocking, close-on-exec), before it sends its request; -1 when
// nobody listens there or its queue is full. Tests speak to the listener
// through it.
int Plat_InstanceConnect(const char* name);
// Polled by the message pump, never blocks: true once per activation request
// received.
bool Plat_InstanceTakeActivation();

// Starts a program with an argument list, never through a shell. `program` is
// a real path (no PATH search). A null or empty argv gives {program}. Returns
// the child's pid (> 0) or -1 (also when the program cannot be started); with
// `wait`, waits for it and returns its exit status instead (-1 when it was
// killed by a signal). Children not waited for are reaped by later calls.
int Plat_Spawn(const char* program, const char* const* argv, bool wait);

// Splits a parameter string into arguments as a Windows program's start-up
// code splits its command line: blanks (space, tab) separate arguments outside
// double quotes; 2n backslashes before a quote give n backslashes and the
// quote opens or closes a quoted part, 2n+1 give n backslashes and a literal
// quote; "" inside a quoted part is a literal quote; other backslashes are
// literal; "" alone is an empty argument. Shift-JIS double-byte characters
// are stepped over whole (a trail byte 0x5C is no backslash). The arguments
// keep the text's encoding.
std::vector<std::string> Plat_SplitCommandLine(const char* parameters);

struct PlatWindow;
// The ShellExecuteEx stand-in. `fileSjis` is a game path (Shift-JIS,
// backslashes, any letter case) or a program name looked up in PATH. An
// executable file is started with `parametersSjis` split by
// Plat_SplitCommandLine (never through a shell); anything else that exists
// (a document, a folder) or a URL is handed to the desktop's opener
// (xdg-open from PATH), without the parameters, as a document opens. Returns
// as Plat_Spawn does. A file that does not exist, a program that cannot be
// started or a missing opener shows an error box (owner may be null) and
// gives -1.
int Plat_ShellExecute(PlatWindow* owner, const char* fileSjis, const char* parametersSjis, bool wait);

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
