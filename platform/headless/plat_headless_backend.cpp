// The headless backend: windows exist only as records (their framebuffers
// are kept by the shared window code), events come only from what tests post,
// and dialogs answer from the script of the dialog front.
#include <mutex>

#include "platform/plat_backend.h"

static std::mutex s_modeLock;
static PlatDesktopMode s_mode = {1920, 1080, 32, 60};

void Plat_HeadlessSetDesktopMode(const PlatDesktopMode* mode) {
  std::lock_guard<std::mutex> g(s_modeLock);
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
  s_pointerNext = 0;
}

static bool HeadlessCursorPos(int* x, int* y) {
  std::lock_guard<std::mutex> g(s_pointerLock);
  if (s_pointerPath.empty()) return false;
  const auto& p = s_pointerPath[s_pointerNext++ % s_pointerPath.size()];
  *x = p.first;
  *y = p.second;
  return true;
}

static bool HeadlessWindowCreate(PlatWindow*, const PlatWindowDesc*) { return true; }

static const PlatBackend s_headless = {
    .name = "headless",
    .init = nullptr,
    .shutdown = nullptr,
    .windowCreate = HeadlessWindowCreate,
    .windowDestroy = nullptr,
    .windowShow = nullptr,
    .windowRaise = nullptr,
    .windowSetTitle = nullptr,
    .windowPresent = nullptr,
    .pumpEvents = nullptr,
    .desktopMode = HeadlessDesktopMode,
    .messageBox = nullptr,    // the dialog front answers from its script
    .errorDialog = nullptr,
    .wake = nullptr,          // the shared queue waits on its own
    .cursorPos = HeadlessCursorPos,
    .windowClientSize = nullptr,   // the shared record's size is the client size
};

const PlatBackend* Plat_HeadlessBackend() { return &s_headless; }
