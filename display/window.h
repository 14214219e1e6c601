// The four engine windows. Only what start-up and the frame loop need so far;
// the window procedure, sizes and modes grow here.
#pragma once
#include <cstdint>

struct PlatWindow;
struct TreeNode;
struct CgRecord;

constexpr int WND_COUNT = 4;

struct WindowRecord {
  int64_t logicalWidth;
  int64_t logicalHeight;
  uint8_t shown;        // 1: shown by the first frame tick
  uint8_t closeMode;    // 0 pass to scripts, 1 confirm, 2 close
  uint8_t active;
  TreeNode* root;       // the window's group in the graphics tree
  PlatWindow* handle;   // null until created
  CgRecord* screenImage;  // the window-sized image that is presented
  uint8_t presented;      // 1 once the compositor has visited a shown window
};

extern WindowRecord g_windows[WND_COUNT];
extern uint8_t g_windowExists[WND_COUNT];
extern char g_windowTitle[256];
extern PlatWindow* g_mainWindow;

// Start-up.
int App_CreateWindowRecords();                      // 0, or -1 on failure
int App_InitMainWindowRecord(WindowRecord* w, const char* title);
int Wnd_Create(WindowRecord* w, int showCommand, const char* className, const char* title);  // 1 ok
void App_CreateMenuBarWindow();
int Wnd_SaverHandleCommandLine();                   // nonzero: the command line was handled
void Wnd_DestroyAll();
