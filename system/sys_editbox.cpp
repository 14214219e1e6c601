// The text field of command 116 over the main window (see cmd_sysutil.h).
#include <algorithm>
#include <cmath>
#include <mutex>

#include "system/cmd_sysutil.h"
#include "core/str.h"
#include "display/present.h"
#include "display/window.h"
#include "platform/edit/plat_edit.h"

namespace {

// The rectangle the script gave, in logical pixels.
std::mutex s_lock;
int32_t s_logical[4] = {0, 0, 0, 0};

int32_t Clamp32(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;   // also NaN
  if (v > 2147483647.0) return INT32_MAX;
  return int32_t(v);
}

// Logical pixels to client pixels through the output fit: position and size
// scaled as the picture is, the font with the picture's height.
bool Place(PlatRect* rect, int* fontPixels) {
  int32_t r[4];
  {
    std::lock_guard<std::mutex> g(s_lock);
    std::copy(s_logical, s_logical + 4, r);
  }
  const int64_t W = g_windows[0].logicalWidth, H = g_windows[0].logicalHeight;
  const bool scaled = W > 0 && H > 0 && g_outputSize.width > 0 && g_outputSize.height > 0;
  const double sx = scaled ? double(g_outputSize.width) / double(W) : 1.0;
  const double sy = scaled ? double(g_outputSize.height) / double(H) : 1.0;
  const double ox = scaled ? double(g_outputOffset.width) : 0.0, oy = scaled ? double(g_outputOffset.height) : 0.0;
  rect->x = Clamp32(std::trunc(ox + sx * r[0]));
  rect->y = Clamp32(std::trunc(oy + sy * r[1]));
  rect->width = Clamp32(std::trunc(sx * r[2]));
  rect->height = Clamp32(std::trunc(sy * r[3]));
  *fontPixels = std::clamp(int(std::lround(PLAT_EDIT_FONT_PIXELS * sy)), 1, 256);
  return true;
}

}  // namespace

void Sys_CreateEditBox(const char* text, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!g_mainWindow) return;
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_logical[0] = x;
    s_logical[1] = y;
    s_logical[2] = width;
    s_logical[3] = height;
  }
  PlatRect rect;
  int font;
  Place(&rect, &font);
  Plat_EditCreate(g_mainWindow, text, rect, font, SYSUTIL_EDIT_LIMIT, Place);
}

void Sys_CloseEditBox() { Plat_EditClose(); }

void Sys_SetEditText(const char* text) { Plat_EditSetText(text); }

std::string Sys_GetEditText() {
  std::string t = Plat_EditText();
  if (t.size() > SYSUTIL_EDIT_READ - 1) t.resize(Str_CharBoundary(t.c_str(), SYSUTIL_EDIT_READ - 1));
  return t;
}

void Sys_FocusEditBox(bool on) { Plat_EditFocus(on); }
