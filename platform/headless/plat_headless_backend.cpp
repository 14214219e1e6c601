// The headless backend: windows exist only as records (their framebuffers
// are kept by the shared window code), events come only from what tests post,
// and dialogs answer from the script of the dialog front.
#include <map>
#include <cstdio>
#include <mutex>

#include "platform/plat_backend.h"
#include "platform/window/plat_window.h"

// Answers the platform layer's window, display and pointer calls from values held in memory, most
// of which the Plat_Headless setters fill in. Setters and static functions meet in the file-level
// state, and callers reach the static functions through the table that Plat_HeadlessBackend
// returns. A work area, monitor list or display mode that was not set falls back, wholly or in
// part, on the desktop mode. Each group of state has its mutex, and where two are needed
// s_areaLock is taken before s_modeLock; keep that order, or two threads can block each other.
// Window records have no lock of their own.
static std::mutex s_modeLock;
static PlatDesktopMode s_mode = {1920, 1080, 32, 60};

void Plat_HeadlessSetDesktopMode(const PlatDesktopMode* mode) {
  std::lock_guard<std::mutex> g(s_modeLock);
  // Null goes back to the values s_mode starts with, so the two places must be changed together.
  s_mode = mode ? *mode : PlatDesktopMode{1920, 1080, 32, 60};
}

static void HeadlessDesktopMode(PlatDesktopMode* out) {
  std::lock_guard<std::mutex> g(s_modeLock);
  *out = s_mode;
}

static std::mutex s_pointerLock;
static std::vector<std::pair<int, int>> s_pointerPath;
static size_t s_pointerNext = 0;

void Plat_HeadlessSetPointerPath(const std::vector<std::pair<int, int>>& points) {
  std::lock_guard<std::mutex> g(s_pointerLock);
  s_pointerPath = points;
  // A new path begins at its first point, however far the old one had been read.
  s_pointerNext = 0;
}

static bool HeadlessCursorPos(int* x, int* y) {
  std::lock_guard<std::mutex> g(s_pointerLock);
  // Besides reporting that no position is known, this keeps the remainder below from dividing by
  // zero.
  if (s_pointerPath.empty()) return false;
  // Each call moves one point on and wraps: with three points, calls read 0, 1, 2, 0, 1. A single
  // point is therefore a pointer at rest.
  const auto& p = s_pointerPath[s_pointerNext++ % s_pointerPath.size()];
  *x = p.first;
  *y = p.second;
  return true;
}

// Also guards the frame size, the monitor list, the display modes and the full-screen failure flag
// further down.
static std::mutex s_areaLock;
static bool s_haveArea = false;
static PlatRect s_area{};
static int s_frameW = 0, s_frameH = 0;

void Plat_HeadlessSetWorkArea(const PlatRect* area) {
  std::lock_guard<std::mutex> g(s_areaLock);
  // The flag alone decides whether an area is set; null leaves the old rectangle in s_area, where
  // it is no longer read.
  s_haveArea = area != nullptr;
  if (area) s_area = *area;
}

void Plat_HeadlessSetFrameSize(int width, int height) {
  std::lock_guard<std::mutex> g(s_areaLock);
  s_frameW = width;
  s_frameH = height;
}

static bool HeadlessWorkArea(PlatRect* out) {
  std::lock_guard<std::mutex> g(s_areaLock);
  if (s_haveArea) {
    *out = s_area;
    return true;
  }
  // With no area set the whole desktop counts as work area, starting at (0, 0).
  std::lock_guard<std::mutex> m(s_modeLock);
  *out = {0, 0, s_mode.width, s_mode.height};
  return true;
}

// The position in this list is the display number used below. Empty means one display, number 0,
// of the desktop's size.
static std::vector<PlatRect> s_monitors;
int64_t Plat_DistanceToRect(int x, int y, const PlatRect& r);

void Plat_HeadlessSetMonitors(const std::vector<PlatRect>& monitors) {
  std::lock_guard<std::mutex> g(s_areaLock);
  s_monitors = monitors;
}

static bool HeadlessMonitorAt(int x, int y, PlatRect* rect, int* index) {
  std::lock_guard<std::mutex> g(s_areaLock);
  if (s_monitors.empty()) {
    std::lock_guard<std::mutex> m(s_modeLock);
    *rect = {0, 0, s_mode.width, s_mode.height};
    *index = 0;
    return true;
  }
  // The nearest monitor wins, so a point outside them all still gets one. The strict comparison
  // keeps the lower index on a tie: distances 40, 0, 0 give monitor 1.
  size_t best = 0;
  for (size_t i = 1; i < s_monitors.size(); i++)
    if (Plat_DistanceToRect(x, y, s_monitors[i]) < Plat_DistanceToRect(x, y, s_monitors[best])) best = i;
  *rect = s_monitors[best];
  *index = int(best);
  return true;
}

// Both style arguments are ignored: the answer is the size last set, 0 x 0 at first. Placing a
// client uses Plat_FrameExtentsOfStyle instead.
static void HeadlessFrameSize(uint32_t, uint32_t, int* width, int* height) {
  std::lock_guard<std::mutex> g(s_areaLock);
  *width = s_frameW;
  *height = s_frameH;
}

// A window is its client rectangle and its size limits.
struct HeadlessWindow {
  // The place is the frame's top left plus the frame extents; width and height leave the frame
  // out.
  PlatRect client;
  int minW, minH, maxW, maxH;
  bool hasIcon;
  bool maximized;   // as the last show command left it
};

// Gives null once HeadlessWindowDestroy has run, so the callers test the result before using it.
static HeadlessWindow* Hw(PlatWindow* w) { return static_cast<HeadlessWindow*>(Plat_WindowNative(w)); }

// Windows of other programs that tests pretend exist.
static std::mutex s_foreignLock;
static std::map<uint64_t, PlatRect> s_foreign;

void Plat_HeadlessSetForeignWindow(uint64_t id, int width, int height) {
  std::lock_guard<std::mutex> g(s_foreignLock);
  // A width of zero or less removes the entry whatever the height is.
  if (width <= 0) s_foreign.erase(id);
  else s_foreign[id] = PlatRect{0, 0, width, height};
}

static bool HeadlessForeignRect(uint64_t id, PlatRect* out) {
  std::lock_guard<std::mutex> g(s_foreignLock);
  auto it = s_foreign.find(id);
  if (it == s_foreign.end()) return false;
  *out = it->second;
  return true;
}

static bool HeadlessWindowCreate(PlatWindow* w, const PlatWindowDesc* d) {
  PlatRect parent{};
  // A foreign parent has to be registered first. Failing here, before the record is allocated,
  // leaves nothing to free.
  if (d->foreignParent && !HeadlessForeignRect(d->foreignParent, &parent)) return false;
  auto* h = new HeadlessWindow{};
  // The position is the frame's top left; the client lies inside the frame.
  const PlatFrameExtents e = Plat_FrameExtentsOfStyle(d->style);
  // Each axis falls back to 0 separately. With extents of 8 left and 30 top, a window at (100, 50)
  // gets its client at (108, 80), and the requested size is taken as the client's.
  int x = d->x == PLAT_DEFAULT_POS ? 0 : d->x, y = d->y == PLAT_DEFAULT_POS ? 0 : d->y;
  h->client = {x + e.left, y + e.top, d->width, d->height};
  // The window now holds the only pointer to the record; HeadlessWindowDestroy deletes it.
  Plat_WindowSetNative(w, h);
  return true;
}

static void HeadlessWindowShow(PlatWindow* w, int cmd) {
  if (!Hw(w)) return;
  // Other commands leave the flag as it was, and the client rectangle does not change with it.
  if (cmd == PLAT_SW_SHOWMAXIMIZED) Hw(w)->maximized = true;
  else if (cmd == PLAT_SW_RESTORE || cmd == PLAT_SW_SHOWNORMAL) Hw(w)->maximized = false;
}

static bool HeadlessIsMaximized(PlatWindow* w) { return Hw(w) && Hw(w)->maximized; }

static void HeadlessWindowDestroy(PlatWindow* w) {
  delete Hw(w);
  // Clearing the pointer keeps later calls from reaching the freed record.
  Plat_WindowSetNative(w, nullptr);
}

static bool HeadlessClientRect(PlatWindow* w, PlatRect* out) {
  if (!Hw(w)) return false;
  *out = Hw(w)->client;
  return true;
}

static void HeadlessMove(PlatWindow* w, int x, int y) {
  if (!Hw(w)) return;
  // The same extents as at creation are added, but for the style the window has now.
  const PlatFrameExtents e = Plat_FrameExtentsOfStyle(Plat_WindowStyle(w));
  Hw(w)->client.x = x + e.left;
  Hw(w)->client.y = y + e.top;
}

static void HeadlessSetClientSize(PlatWindow* w, int width, int height) {
  if (!Hw(w)) return;
  Hw(w)->client.width = width;
  Hw(w)->client.height = height;
}

// The client size the geometry code set is the size present draws for.
static void HeadlessClientSize(PlatWindow* w, int* width, int* height) {
  // Without a record the outputs keep whatever the caller put in them.
  if (!Hw(w)) return;
  *width = Hw(w)->client.width;
  *height = Hw(w)->client.height;
}

static void HeadlessSizeLimits(PlatWindow* w, int minW, int minH, int maxW, int maxH) {
  if (HeadlessWindow* h = Hw(w)) {
    h->minW = minW;
    h->minH = minH;
    h->maxW = maxW;
    h->maxH = maxH;
  }
}

static void HeadlessSetIcon(PlatWindow* w, const uint8_t*, int, int) {
  if (HeadlessWindow* h = Hw(w)) h->hasIcon = true;
}

// Display modes: per display as a test sets them; without, one mode of the
// display's size at the desktop's depth.
static std::vector<std::vector<PlatDesktopMode>> s_displayModes;
static bool s_failFullScreen = false;

void Plat_HeadlessSetDisplayModes(int display, const std::vector<PlatDesktopMode>& modes) {
  std::lock_guard<std::mutex> g(s_areaLock);
  if (display < 0) {
    s_displayModes.clear();
    return;
  }
  // Setting display 2 first makes three entries; 0 and 1 stay empty, which ModesOf reads as not
  // set.
  if (s_displayModes.size() <= size_t(display)) s_displayModes.resize(size_t(display) + 1);
  s_displayModes[size_t(display)] = modes;
}

void Plat_HeadlessFailNextFullScreen() {
  std::lock_guard<std::mutex> g(s_areaLock);
  s_failFullScreen = true;
}

// The caller holds s_areaLock because a std::mutex cannot be locked twice by one thread.
// s_modeLock is released again on return, which lets ModesOf take it afterwards.
static bool DisplayRect(int display, PlatRect* out) {   // under s_areaLock
  if (s_monitors.empty()) {
    if (display != 0) return false;
    std::lock_guard<std::mutex> m(s_modeLock);
    *out = {0, 0, s_mode.width, s_mode.height};
    return true;
  }
  if (display < 0 || size_t(display) >= s_monitors.size()) return false;
  *out = s_monitors[size_t(display)];
  return true;
}

static std::vector<PlatDesktopMode> ModesOf(int display) {   // under s_areaLock
  // A list that was set is used even when no monitor has that number.
  if (display >= 0 && size_t(display) < s_displayModes.size() && !s_displayModes[size_t(display)].empty())
    return s_displayModes[size_t(display)];
  PlatRect r{};
  if (!DisplayRect(display, &r)) return {};
  std::lock_guard<std::mutex> m(s_modeLock);
  // A 1280 x 1024 monitor under the starting desktop mode yields one mode: 1280 x 1024, 32 bits,
  // 60 Hz.
  return {PlatDesktopMode{r.width, r.height, s_mode.bitsPerPixel, s_mode.refreshHz}};
}

static int HeadlessDisplayModeCount(int display) {
  std::lock_guard<std::mutex> g(s_areaLock);
  return int(ModesOf(display).size());
}

static bool HeadlessDisplayModeAt(int display, int index, PlatDesktopMode* out) {
  std::lock_guard<std::mutex> g(s_areaLock);
  std::vector<PlatDesktopMode> modes = ModesOf(display);
  if (index < 0 || size_t(index) >= modes.size()) return false;
  *out = modes[size_t(index)];
  return true;
}

static bool HeadlessDisplayName(int display, char* buf, int size) {
  // The name is cut to fit the buffer, terminator included.
  snprintf(buf, size_t(size), "headless-%d", display);
  return true;
}

// Full screen puts the client over the display; leaving it keeps the client
// where it is (the engine sets its windowed size and place itself).
static bool HeadlessSetFullScreen(PlatWindow* w, int display, const PlatDesktopMode* mode) {
  HeadlessWindow* h = Hw(w);
  if (!h) return false;
  std::lock_guard<std::mutex> g(s_areaLock);
  // Leaving full screen returns before the failure flag is looked at, so a requested failure waits
  // for the next entry.
  if (!mode) return true;
  PlatRect r{};
  if (s_failFullScreen || !DisplayRect(display, &r)) {
    // One refusal uses up the flag, also when the display number was the reason.
    s_failFullScreen = false;
    return false;
  }
  // The place comes from the display but the size from the mode, and no frame extents are added.
  h->client = {r.x, r.y, mode->width, mode->height};
  return true;
}

static bool HeadlessSetCursorPos(int x, int y) {
  std::lock_guard<std::mutex> g(s_pointerLock);
  // Replaces any scripted path with one point, which HeadlessCursorPos then repeats.
  s_pointerPath = {{x, y}};
  s_pointerNext = 0;
  return true;
}

// Designated initializers must follow the order in which PlatBackend declares its members.
static const PlatBackend s_headless = {
    .name = "headless",
    .init = nullptr,
    .shutdown = nullptr,
    .windowCreate = HeadlessWindowCreate,
    .windowDestroy = HeadlessWindowDestroy,
    .windowShow = HeadlessWindowShow,
    .windowRaise = nullptr,
    .windowSetTitle = nullptr,
    .windowPresent = nullptr,
    .pumpEvents = nullptr,
    .desktopMode = HeadlessDesktopMode,
    .messageBox = nullptr,    // the dialog front answers from its script
    .errorDialog = nullptr,
    .wake = nullptr,          // the shared queue waits on its own
    .cursorPos = HeadlessCursorPos,
    .workArea = HeadlessWorkArea,
    .monitorAt = HeadlessMonitorAt,
    .frameSize = HeadlessFrameSize,
    .windowSetStyle = nullptr,
    .windowClientRect = HeadlessClientRect,
    .windowMove = HeadlessMove,
    .windowSetClientSize = HeadlessSetClientSize,
    .windowSetSizeLimits = HeadlessSizeLimits,
    .windowSetIcon = HeadlessSetIcon,
    .windowEnableDragTest = nullptr,
    .systemMenu = nullptr,   // the shared code answers from the test's choice
    .windowClientSize = HeadlessClientSize,
    .foreignWindowRect = HeadlessForeignRect,
    .displayModeCount = HeadlessDisplayModeCount,
    .displayModeAt = HeadlessDisplayModeAt,
    .displayName = HeadlessDisplayName,
    .windowSetFullScreen = HeadlessSetFullScreen,
    .setCursorPos = HeadlessSetCursorPos,
    .windowSetPlacement = nullptr,   // the shared code moves and sizes the record
    .input = nullptr,   // the devices tests inject (plat_input.cpp)
    .windowFrameExtents = nullptr,   // the frame of the style
    .windowIsMaximized = HeadlessIsMaximized,
};

const PlatBackend* Plat_HeadlessBackend() { return &s_headless; }
