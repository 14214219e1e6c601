// The mouse cursor over window 0: shown, hidden or hidden after a while
// without input, its shape (the desktop's own shapes or one made from a
// layer) and its position in the scripts' coordinates.
#pragma once
#include <atomic>
#include <cstdint>

struct TreeNode;
struct WindowRecord;

extern std::atomic<uint8_t> g_cursorShown;      // 1 shown
extern std::atomic<uint8_t> g_cursorRequest;    // 1 show, 2 hide, 0 none
extern std::atomic<uint8_t> g_cursorAutoHide;   // 1 hide after the delay
extern std::atomic<uint32_t> g_cursorHideDelay; // milliseconds

// Shows a cursor that counts as hidden (on the next applied request).
void Cur_ForceVisible();
// Hands the pending show or hide to the desktop.
void Cur_ApplyRequest();
// The auto-hide step of each frame, then the pending request.
void Cur_FrameAutoHide();
// A cursor from a 32-bit layer of exactly width x height pixels; false after
// its message box.
bool Cur_FromImage(WindowRecord* w, TreeNode* layer, int width, int height, int hotX, int hotY);
// Installs what other modules call back (the run-modes command's request).
void Cur_InstallHooks();
// Back to the state of a new run (tests).
void Cur_ResetForTest();

// Command 69.
int Cmd_Cursor();
