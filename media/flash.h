// One vector movie (an SWF file) shown over the main window, through a host
// of a Flash runtime: commands 22 (open), 23 (close) and 24 (query).
//
// The engine talks to the runtime only through the host table below. No
// Flash runtime exists for this system, so the shipped host keeps the child
// window as a rectangle of the main window and reports the runtime missing;
// tests install a scripted host that drives every other path.
#pragma once
#include <cstdint>
#include <string>

struct PlatWindow;
struct FlashWindow;    // the host's child window
struct FlashControl;   // the host's player control inside it

struct FlashWindowDesc {
  PlatWindow* parent;      // the main window
  const char* className;   // the main window's class (Shift-JIS)
  const char* title;       // "zt_fls"
  uint32_t style;          // child, visible, clipping siblings and children
  int x, y, width, height; // client pixels of the parent
};

struct FlashHost {
  const char* name;
  // The child window; null when it cannot be made.
  FlashWindow* (*createWindow)(const FlashWindowDesc* desc);
  void (*destroyWindow)(FlashWindow* window);
  void (*moveWindow)(FlashWindow* window, int x, int y, int width, int height);
  // Binds the runtime; asked at most once per run. False: it is missing, and
  // no other entry below is ever called.
  bool (*loadRuntime)();
  // The runtime's own set-up before each control (its answer is not used).
  void (*initHost)();
  // Creates the player control in the window; null on failure (whatever the
  // host made on the way is released by the host).
  FlashControl* (*createControl)(FlashWindow* window);
  // The movie by its real path (UTF-8).
  void (*putMovie)(FlashControl* control, const char* pathUtf8);
  int64_t (*totalFrames)(FlashControl* control);
  void (*play)(FlashControl* control);
  int64_t (*currentFrame)(FlashControl* control);
  bool (*isPlaying)(FlashControl* control);
  // The text of a root variable; false when the movie has no such variable.
  bool (*getVariable)(FlashControl* control, const char* name, std::string* text);
  void (*releaseControl)(FlashControl* control);
};

// The host of this system (the runtime is missing).
const FlashHost* Flash_DefaultHost();
// Installs a host (null: the default). Forgets the runtime binding and any
// control and window of the previous host without calling it (tests).
void Flash_SetHost(const FlashHost* host);

struct FlashRect { int32_t x, y, width, height; };

extern FlashWindow* g_flashWindow;
extern uint8_t g_flashActive;
extern int64_t g_flashFrameCount;
extern int64_t g_flashUserValue;
extern FlashRect g_flashRect;
extern char g_flashFileName[4096];

// Host operations.
int64_t Flash_Create(FlashWindow* window, const char* pathUtf8);   // total frames, 0 on failure
void Flash_Release();
int64_t Flash_CurrentFrame();
int64_t Flash_IsPlaying();
int64_t Flash_GetVariable(const char* name);
// Controls created and not yet released (0 or 1).
int Flash_ControlCount();
// Shutdown: the control and the window.
void Flash_CloseAll();
// Moves the child window (client pixels of the main window), when it exists;
// for the main window's geometry code when the picture is re-placed.
void Flash_MoveWindow(int x, int y, int width, int height);
// Strict decimal integer: optional sign, digits, nothing else, in range.
bool Flash_ParseInteger(const char* text, int64_t* out);

int Cmd_FlashOpen();
int Cmd_FlashClose();
int Cmd_FlashQuery();
