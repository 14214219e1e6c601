// The filter-graph façade over the movie player: one object stands for the
// graph and its control, event, video-window and audio interfaces.
#include <deque>
#include <mutex>

#include "platform/movie/plat_movie_internal.h"
#include "platform/movie/plat_movie.h"
#include "platform/window/plat_window.h"

namespace {

// Keeps one movie player and its settings behind a graph object, and answers each request with a
// result code. MovieGraph_RenderFile must open the player before the window calls or
// MovieGraph_Run can succeed. When the movie ends, OnEnd queues a completion event and may post a
// window message, and MovieGraph_GetEvent then takes the event out. The graph's state is read and
// changed under the layer's lock, and one shared failing step can make a chosen call report
// failure.
constexpr int32_t MG_E_NOINTERFACE = int32_t(0x80004002u);

// Shared by all graphs and read under the layer's lock. It holds a single step, so setting another
// replaces the one before, and MG_STEP_NONE ends the forced failures.
MovieGraphStep s_failing = MG_STEP_NONE;

}  // namespace

struct MovieGraph {
  PlatMovie* player = nullptr;
  // Worked out once in MovieGraph_RenderFile from the movie's size; false for a file without a
  // picture, which can still be run.
  bool hasVideo = false;
  PlatWindow* owner = nullptr;
  uint32_t style = 0;
  bool visible = false;
  PlatWindow* notifyWindow = nullptr;
  uint32_t notifyMessage = 0;
  intptr_t notifyParam = 0;
  // Oldest event first: OnEnd appends at the back and MovieGraph_GetEvent takes from the front.
  std::deque<int32_t> events;
  // Hundredths of a decibel from -10000 to 0, where 0 is unattenuated. It is kept here so that
  // MovieGraph_RenderFile can give it to the player it opens.
  int32_t volume = 0;
};

static bool Fails(MovieGraphStep step) { return s_failing == step; }

void MovieGraph_SetFailingStep(MovieGraphStep step) {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  s_failing = step;
}

// The event is queued before the message is posted, so a window that reacts to the message finds
// it in MovieGraph_GetEvent. Without a window, or with message 0, the event is still queued.
static void OnEnd(void* context) {
  auto* g = static_cast<MovieGraph*>(context);
  g->events.push_back(MG_EC_COMPLETE);
  if (g->notifyWindow && g->notifyMessage)
    Plat_PostMessage(g->notifyWindow, g->notifyMessage, uintptr_t(MG_EC_COMPLETE), g->notifyParam);
}

int32_t MovieGraph_Create(MovieGraph** out) {
  if (!out) return MG_E_FAIL;
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  *out = nullptr;
  if (Fails(MG_STEP_CREATE)) return MG_E_FAIL;
  *out = new MovieGraph;
  return MG_OK;
}

int32_t MovieGraph_RenderFile(MovieGraph* g, const char* gamePath) {
  if (!g) return MG_E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  if (Fails(MG_STEP_RENDER)) return MG_E_FAIL;
  if (g->player) return MG_E_FAIL;   // one file per graph
  if (!gamePath || !*gamePath) return MG_E_FILE_NOT_FOUND;
  // A failed open leaves the player null, so the same graph can be given another file.
  g->player = Plat_MovieOpen(gamePath);
  if (!g->player) return MG_E_UNSUPPORTED;
  int w = 0, h = 0;
  Plat_MovieSize(g->player, &w, &h);
  g->hasVideo = w > 0 && h > 0;
  // The player now holds the bare graph pointer as its handler's context, so the graph must not be
  // deleted while the player is open.
  Plat_MovieSetEndHandler(g->player, OnEnd, g);
  Plat_MovieSetVolume(g->player, g->volume);
  return MG_OK;
}

// The video-window calls need a graph that renders a picture.
static int32_t VideoWindow(MovieGraph* g, MovieGraphStep step) {
  // Callers hold the lock already. The order of the checks decides the code returned: a graph
  // without a file gives MG_E_NOT_CONNECTED, and one with a 0 by 0 movie gives MG_E_NOINTERFACE.
  if (!g) return MG_E_FAIL;
  if (Fails(step)) return MG_E_FAIL;
  if (!g->player) return MG_E_NOT_CONNECTED;
  if (!g->hasVideo) return MG_E_NOINTERFACE;
  return MG_OK;
}

int32_t MovieGraph_PutOwner(MovieGraph* g, PlatWindow* owner) {
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  int32_t r = VideoWindow(g, MG_STEP_OWNER);
  if (r != MG_OK) return r;
  g->owner = owner;
  Plat_MovieSetOwner(g->player, owner);
  return MG_OK;
}

int32_t MovieGraph_PutWindowStyle(MovieGraph* g, uint32_t style) {
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  int32_t r = VideoWindow(g, MG_STEP_STYLE);
  if (r != MG_OK) return r;
  g->style = style;
  return MG_OK;
}

int32_t MovieGraph_SetWindowPosition(MovieGraph* g, int x, int y, int width, int height) {
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  int32_t r = VideoWindow(g, MG_STEP_POSITION);
  if (r != MG_OK) return r;
  Plat_MovieSetRect(g->player, x, y, width, height);
  return MG_OK;
}

int32_t MovieGraph_PutWidth(MovieGraph* g, int width) {
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  int32_t r = VideoWindow(g, MG_STEP_POSITION);
  if (r != MG_OK) return r;
  int x, y, w, h;
  // The player takes only whole rectangles, so the present one is read back and the width alone
  // replaced: 10, 20, 320, 240 with width 640 becomes 10, 20, 640, 240. It shares its failing step
  // with MovieGraph_SetWindowPosition and MovieGraph_PutHeight.
  Plat_MovieGetRect(g->player, &x, &y, &w, &h);
  Plat_MovieSetRect(g->player, x, y, width, h);
  return MG_OK;
}

int32_t MovieGraph_PutHeight(MovieGraph* g, int height) {
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  int32_t r = VideoWindow(g, MG_STEP_POSITION);
  if (r != MG_OK) return r;
  int x, y, w, h;
  Plat_MovieGetRect(g->player, &x, &y, &w, &h);
  Plat_MovieSetRect(g->player, x, y, w, height);
  return MG_OK;
}

int32_t MovieGraph_PutVisible(MovieGraph* g, int visible) {
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  int32_t r = VideoWindow(g, MG_STEP_VISIBLE);
  if (r != MG_OK) return r;
  // Any nonzero value counts as visible, -1 as well as 1.
  g->visible = visible != 0;
  Plat_MovieSetVisible(g->player, g->visible);
  return MG_OK;
}

int32_t MovieGraph_SetWindowForeground(MovieGraph* g, int) {
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  return VideoWindow(g, MG_STEP_FOREGROUND);   // the picture is always on top of its owner
}

int32_t MovieGraph_SetNotifyWindow(MovieGraph* g, PlatWindow* window, uint32_t message, intptr_t param) {
  if (!g) return MG_E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  if (Fails(MG_STEP_NOTIFY)) return MG_E_FAIL;
  // Needs no file yet, so it may be called before MovieGraph_RenderFile. It affects later endings
  // only; events already queued are not posted again.
  g->notifyWindow = window;
  g->notifyMessage = message;
  g->notifyParam = param;
  return MG_OK;
}

int32_t MovieGraph_PutVolume(MovieGraph* g, int32_t hundredthsDb) {
  if (!g) return MG_E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  if (Fails(MG_STEP_VOLUME)) return MG_E_FAIL;
  // Both limits are allowed, and a refused value leaves the stored volume as it was.
  if (hundredthsDb < -10000 || hundredthsDb > 0) return int32_t(0x80070057u);   // invalid argument
  g->volume = hundredthsDb;
  Plat_MovieSetVolume(g->player, hundredthsDb);
  return MG_OK;
}

int32_t MovieGraph_Run(MovieGraph* g) {
  if (!g) return MG_E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  if (Fails(MG_STEP_RUN)) return MG_E_FAIL;
  if (!g->player) return MG_E_NOT_CONNECTED;
  Plat_MovieRun(g->player);
  return MG_OK;
}

int32_t MovieGraph_Stop(MovieGraph* g) {
  if (!g) return MG_E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  Plat_MovieStop(g->player);
  return MG_OK;
}

int32_t MovieGraph_GetEvent(MovieGraph* g, int32_t* code, intptr_t* param1, intptr_t* param2, uint32_t) {
  if (!g || !code) return MG_E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  // Returns at once on an empty queue, whatever the last argument says, and leaves the outputs
  // untouched. A caller can loop until MG_E_ABORT to drain the queue.
  if (g->events.empty()) return MG_E_ABORT;
  *code = g->events.front();
  g->events.pop_front();
  if (param1) *param1 = 0;
  if (param2) *param2 = 0;
  return MG_OK;
}

// MovieGraph_GetEvent hands out zeros as parameters, so there is nothing to free.
int32_t MovieGraph_FreeEventParams(MovieGraph* g, int32_t, intptr_t, intptr_t) { return g ? MG_OK : MG_E_FAIL; }

int32_t MovieGraph_PutMessageDrain(MovieGraph* g, PlatWindow*) { return g ? MG_OK : MG_E_FAIL; }

void MovieGraph_Release(MovieGraph* g) {
  if (!g) return;
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  // The player goes first because its end handler still points at the graph. The mutex belongs to
  // the layer, not to the graph, so the guard can unlock it after the delete.
  Plat_MovieClose(g->player);
  delete g;
}

bool MovieGraph_Visible(MovieGraph* g) {
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  return g && g->visible;
}

// The graph keeps ownership, and the lock covers only the read: the pointer must not be used after
// MovieGraph_Release.
PlatMovie* MovieGraph_Player(MovieGraph* g) {
  std::lock_guard<std::recursive_mutex> lock(PlatMovie_Lock());
  return g ? g->player : nullptr;
}
