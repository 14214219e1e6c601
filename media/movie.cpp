// Commands 70-72: one movie file at a time over the main window's picture,
// through the graph player or the movie device of the platform's movie layer.
#include "media/movie.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/app.h"
#include "core/err.h"
#include "core/settings.h"
#include "core/str.h"
#include "core/window_state.h"
#include "platform/file/plat_file.h"
#include "platform/movie/plat_movie.h"
#include "script/args.h"
#include "script/var.h"

// Plays one movie file over the main window through one of two players, chosen by
// g_cfgUseDirectShow == 1: a graph held in s_graph, or a device opened under a fixed alias.
// Cmd_MoviePlay stores name, rectangle and volume in globals, and Play turns the logical rectangle
// into window pixels and starts the player. The end arrives as a window message whose handler
// clears g_moviePlaying, while Movie_Pump moves a playing picture when the window geometry has
// changed. s_lock guards the player state and is recursive because the play functions call the
// release functions while holding it.
constexpr uint32_t CMD_MOVIE_PLAY = 70;
constexpr uint32_t CMD_MOVIE_STOP = 71;
constexpr uint32_t CMD_MOVIE_QUERY = 72;
constexpr const char* MCI_ALIAS = "ztmcimovie";

char g_movieFileName[4096] = "";
int32_t g_movieRect[4] = {0, 0, 0, 0};
int32_t g_movieVolume = 256;
std::atomic<uint8_t> g_moviePlaying{0};
std::atomic<uint8_t> g_mciMovieWindow{0};

// The player state is shared by the script's thread and the window
// procedure (which hears the end of the movie).
static std::recursive_mutex s_lock;
static MovieGraph* s_graph = nullptr;
static uint32_t s_mciDevice = 0;
static char s_mciLast[128] = "";
// The window geometry the picture was last placed for.
static int64_t s_placedFor[6] = {-1, -1, -1, -1, -1, -1};

static bool Given(uint32_t p) { return g_argSlot[p] != 0; }
static int64_t Int(uint32_t p) { return g_argInt[g_argSlot[p]]; }
static const char* Str(uint32_t p) { return Given(p) && g_argStr[g_argSlot[p]] ? g_argStr[g_argSlot[p]] : ""; }
static int32_t Clamp32(int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

static PlatWindow* MainWindow() { return g_windows[0].handle; }

// ---- geometry ----

struct Area {
  int64_t x, y, width, height;
};

// The output area, or in cover scaling the largest picture of the logical
// aspect that fits inside the client, centred.
static Area OutputArea(bool fitForCover) {
  const int64_t W = g_windows[0].logicalWidth, H = g_windows[0].logicalHeight;
  if (!fitForCover || g_cfgFullScreenScale != 2)
    return {g_outputOffset.width, g_outputOffset.height, g_outputSize.width, g_outputSize.height};
  const int64_t cw = g_clientSize.width, ch = g_clientSize.height;
  const double wd = W == 0 ? 1.0 : double(W);
  int64_t fw, fh;
  // The left side is the height the picture would need at full client width. Client 1920 x 1080
  // with logical 640 x 480: 1440 >= 1080, so the height is the limit, fh = 1080, fw = 1080 * 640 /
  // 480 = 1440, and the picture starts at x = 240.
  if (double(cw) * double(H) / wd >= double(ch)) {
    fh = ch;
    fw = H != 0 ? ch * W / H : cw;
  } else {
    fw = cw;
    fh = W != 0 ? cw * H / W : ch;
  }
  return {(cw - fw) / 2, (ch - fh) / 2, fw, fh};
}

// Sizes scale as area / logical (integer), skipped without a logical size.
static void ScaleSize(const int32_t r[4], const Area& a, MovieBox* b) {
  const int64_t W = g_windows[0].logicalWidth, H = g_windows[0].logicalHeight;
  b->width = r[2];
  b->height = r[3];
  if (W != 0 && H != 0) {
    b->width = int64_t(r[2]) * a.width / W;
    b->height = int64_t(r[3]) * a.height / H;
  }
}

MovieBox Movie_DshowBox(const int32_t r[4]) {
  const int64_t W = g_windows[0].logicalWidth, H = g_windows[0].logicalHeight;
  Area a = OutputArea(false);
  const double sx = W != 0 && H != 0 ? double(a.width) / double(W) : 1.0;
  const double sy = W != 0 && H != 0 ? double(a.height) / double(H) : 1.0;
  MovieBox b{};
  // The sum of offset and scaled position is cut toward zero, so 10 + 1.5 * 3 = 14.5 gives 14.
  b.x = int64_t(std::trunc(double(a.x) + sx * r[0]));
  b.y = int64_t(std::trunc(double(a.y) + sy * r[1]));
  ScaleSize(r, a, &b);
  return b;
}

MovieBox Movie_MciBox(const int32_t r[4]) {
  Area a = OutputArea(true);
  // The position is added to the area unscaled: with the fitted picture at x = 240, r[0] = 100
  // gives 340. ScaleSize then fills the two zeros.
  MovieBox b{a.x + r[0], a.y + r[1], 0, 0};
  ScaleSize(r, a, &b);
  return b;
}

MovieBox Movie_DshowReplaceBox(const int32_t r[4]) { return Movie_DshowBox(r); }

// Scales the position as well, unlike Movie_MciBox: an area starting at 240 and 1440 wide for a
// logical 640 puts r[0] = 100 at 240 + 225 = 465. W and H are tested separately, so a zero width
// does not stop the vertical scaling.
MovieBox Movie_MciReplaceBox(const int32_t r[4]) {
  const int64_t W = g_windows[0].logicalWidth, H = g_windows[0].logicalHeight;
  Area a = OutputArea(true);
  const double sx = W > 0 ? double(a.width) / double(W) : 1.0;
  const double sy = H > 0 ? double(a.height) / double(H) : 1.0;
  return {int64_t(std::trunc(double(a.x) + r[0] * sx)), int64_t(std::trunc(double(a.y) + r[1] * sy)),
          int64_t(std::trunc(r[2] * sx)), int64_t(std::trunc(r[3] * sy))};
}

// ---- volume and probe ----

int32_t Movie_DshowVolume(int32_t v) {
  if (v <= 0) return -10000;
  // Half volume, 128, gives 4000 * log10(0.5), cut to -1204; 256 gives 0, and anything louder is
  // held at 0.
  double db = std::trunc(4000.0 * std::log10(double(v) / 256.0));
  if (db < -10000) db = -10000;
  if (db > 0) db = 0;
  return int32_t(db);
}

// Linear: 256 gives 1000 and 100 gives 390. The 64-bit product keeps a large volume from
// overflowing before the division.
int32_t Movie_MciVolume(int32_t v) { return int32_t(int64_t(v) * 1000 / 256); }

int Movie_ProbeMpeg(const char* gamePath) {
  FILE* f = Plat_FOpen(gamePath, "rb");
  if (!f) return 0;
  uint8_t b[5] = {};
  size_t n = fread(b, 1, 5, f);
  fclose(f);
  // A file shorter than five bytes, or without the pack start code 00 00 01 BA, counts as other,
  // not as missing.
  if (n < 5 || b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0xBA) return 255;
  // The fifth byte tells the versions apart: 0x21 has the high four bits 0010, MPEG-1; 0x44 has
  // the top two bits 01, MPEG-2.
  if ((b[4] >> 4) == 2) return 1;
  if ((b[4] >> 6) == 1) return 2;
  return 255;
}

// ---- the graph player ----

void Movie_DshowRelease() {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  if (!s_graph) return;
  // The order matters: the notification is taken off the window first, so the teardown announces
  // nothing more to it, and the picture is stopped and hidden before the graph is released.
  // s_graph ends null, so a repeated call returns early.
  MovieGraph_SetNotifyWindow(s_graph, nullptr, 0, 0);
  MovieGraph_Stop(s_graph);
  MovieGraph_PutVisible(s_graph, 0);
  MovieGraph_PutMessageDrain(s_graph, nullptr);
  MovieGraph_Release(s_graph);
  s_graph = nullptr;
}

int Movie_DshowPlaceWindow(int x, int y, int width, int height) {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  if (MovieGraph_SetWindowPosition(s_graph, x, y, width, height) != MG_OK) return -1;
  MovieGraph_PutWidth(s_graph, width);
  MovieGraph_PutHeight(s_graph, height);
  return 0;
}

int Movie_DshowSetRect(int x, int y, int width, int height) { return Movie_DshowPlaceWindow(x, y, width, height); }

void Movie_DshowApplyVolume(int32_t v) {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  if (s_graph) MovieGraph_PutVolume(s_graph, Movie_DshowVolume(v));
}

void Movie_DshowSetVolume(int32_t v) { Movie_DshowApplyVolume(v); }

// Returns 0 when running, -1 for an empty name and -2 when a graph step fails. After -2 a partly
// built graph stays in s_graph until the next Movie_DshowPlay or Movie_DshowRelease disposes of
// it.
int Movie_DshowPlay(PlatWindow* owner, const char* file, int x, int y, int width, int height, int32_t volume) {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  Movie_DshowRelease();
  if (!file || !*file) return -1;
  if (MovieGraph_Create(&s_graph) != MG_OK) return -2;
  if (MovieGraph_RenderFile(s_graph, file) != MG_OK) return -2;
  // The owner comes first because the position set below is relative to its client area.
  if (MovieGraph_PutOwner(s_graph, owner) != MG_OK) return -2;
  if (MovieGraph_PutWindowStyle(s_graph, MOVIE_WINDOW_STYLE) != MG_OK) return -2;
  if (Movie_DshowPlaceWindow(x, y, width, height) != 0) return -2;
  if (MovieGraph_PutVisible(s_graph, 1) != MG_OK) return -2;
  if (MovieGraph_SetWindowForeground(s_graph, 1) != MG_OK) return -2;
  // Asked for before the run starts, so even the end of a very short movie is announced.
  if (MovieGraph_SetNotifyWindow(s_graph, owner, MOVIE_GRAPH_MESSAGE, 0) != MG_OK) return -2;
  Movie_DshowApplyVolume(volume);
  if (MovieGraph_Run(s_graph) != MG_OK) return -2;
  return 0;
}

void Movie_DshowStop() {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  if (s_graph) MovieGraph_Stop(s_graph);
}

int Movie_DshowOnEvent() {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  if (!s_graph) return 0;
  int32_t code = 0;
  intptr_t p1 = 0, p2 = 0;
  // The timeout of 0 takes what is queued without waiting, since this runs in the window
  // procedure. One message may stand for several events, hence the loop.
  while (MovieGraph_GetEvent(s_graph, &code, &p1, &p2, 0) == MG_OK) {
    // Each event's parameters have to be freed, including those of events ignored here.
    MovieGraph_FreeEventParams(s_graph, code, p1, p2);
    if (code == MG_EC_COMPLETE || code == MG_EC_USERABORT) {
      // s_graph is null after the release, so the loop must not go round again.
      Movie_DshowRelease();
      return 1;
    }
  }
  return 0;
}

// ---- the movie device ----

static void MciString(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void MciString(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(s_mciLast, sizeof s_mciLast, format, ap);
  va_end(ap);
  Plat_MciSendString(s_mciLast);
}

const char* Movie_MciLastCommand() { return s_mciLast; }

void Movie_MciStop() {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  MciString("stop %s", MCI_ALIAS);
}

void Movie_MciClose() {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  // Sent even when nothing is open, with the answer not looked at, so Movie_MciPlay can call this
  // without knowing whether a device exists.
  MciString("stop %s", MCI_ALIAS);
  MciString("close %s", MCI_ALIAS);
  s_mciDevice = 0;
}

void Movie_MciSetVolume(int32_t v) {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  MciString("setaudio %s volume to %d", MCI_ALIAS, int(Movie_MciVolume(v)));
}

void Movie_MciSetRect(int x, int y, int width, int height) {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  // Edges: the picture covers x .. x + width - 1.
  MciPutParms put{MainWindow(), x, y, Clamp32(int64_t(x) + width), Clamp32(int64_t(y) + height)};
  Plat_MciSendCommand(s_mciDevice, MCI_PUT, MCI_DGV_PUT_DESTINATION | MCI_DGV_RECT, &put);
}

int Movie_MciPlay(PlatWindow* window, const char* file, int x, int y, int width, int height) {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  // Frees the alias first; the open below would fail while the name is in use.
  Movie_MciClose();
  MciOpenParms open{window, 0, "MPEGVideo", file, MCI_ALIAS, MOVIE_WINDOW_STYLE, window};
  const uint32_t flags = MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS | MCI_DGV_OPEN_WS | MCI_DGV_OPEN_PARENT;
  // A failed open leaves s_mciDevice at the 0 set by Movie_MciClose. The put and play answers are
  // not checked, so a result of 1 means the device opened, not that it plays.
  if (Plat_MciSendCommand(0, MCI_OPEN, flags, &open) != MCIERR_OK) return 0;
  s_mciDevice = open.deviceId;
  MciPutParms put{window, x, y, Clamp32(int64_t(x) + width), Clamp32(int64_t(y) + height)};
  Plat_MciSendCommand(s_mciDevice, MCI_PUT, MCI_DGV_PUT_DESTINATION | MCI_DGV_RECT, &put);
  MciPlayParms play{window, 0, 0};
  Plat_MciSendCommand(s_mciDevice, MCI_PLAY, MCI_NOTIFY, &play);
  return 1;
}

// ---- window messages ----

void Wnd_OnGraphEvent() {
  if (Movie_DshowOnEvent() != 0) g_moviePlaying = 0;
}

void Wnd_OnMciNotify(uintptr_t wParam) {
  // MCI also sends notices for plays that were aborted or superseded; just a normal end may clear
  // the flag.
  if (g_mciMovieWindow != 0 && wParam == MCI_NOTIFY_SUCCESSFUL) g_moviePlaying = 0;
}

// ---- commands ----

static void NormaliseName(char* s) {
  Str_LowerAscii(s);
  Str_ReplaceChar(s, '/', '\\');
}

static void Play() {
  const int32_t* r = g_movieRect;
  if (g_cfgUseDirectShow == 1) {
    MovieBox b = Movie_DshowBox(r);
    int result = Movie_DshowPlay(MainWindow(), g_movieFileName, Clamp32(b.x), Clamp32(b.y), Clamp32(b.width),
                                 Clamp32(b.height), g_movieVolume);
    if (result == -1) Err_ReportAtLine(MOVIE_ERR_EMPTY_NAME, 0);
    if (result == -2) Err_ReportAtLine(MOVIE_ERR_PLAY_FAILED, 0);
    if (result == 0) g_moviePlaying = 1;
    return;
  }
  MovieBox b = Movie_MciBox(r);
  g_mciMovieWindow = uint8_t(Movie_MciPlay(MainWindow(), g_movieFileName, Clamp32(b.x), Clamp32(b.y),
                                           Clamp32(b.width), Clamp32(b.height)));
  Movie_MciSetVolume(g_movieVolume);
  // A device that did not open plays nothing: nothing may wait for its end.
  g_moviePlaying = g_mciMovieWindow.load();
}

int Cmd_MoviePlay() {
  if (Vm_FetchArgs(CMD_MOVIE_PLAY) != 0) return -1;
  for (uint32_t p = 2; p <= 5; p++)
    if (Given(p)) {
      uint32_t n = g_argSlot[p];
      g_movieRect[p - 2] = Clamp32(Vm_ApplyAssignOp(g_argOp[n], g_movieRect[p - 2], g_argInt[n]));
    }
  // Without a name the stored movie is used again, and rectangle parts not given keep their values
  // instead of taking the defaults.
  if (Given(0)) {
    char name[sizeof g_movieFileName];
    Str_Copy(name, sizeof name, Str(0));
    NormaliseName(name);
    if (!Given(2)) g_movieRect[0] = 0;
    if (!Given(3)) g_movieRect[1] = 0;
    if (!Given(4)) g_movieRect[2] = Clamp32(g_windows[0].logicalWidth);
    if (!Given(5)) g_movieRect[3] = Clamp32(g_windows[0].logicalHeight);
    // Opened just to see that the file exists. A missing one ends the command with 0 and no error,
    // before the volume and play steps; the earlier name is kept, though the rectangle has already
    // changed.
    FILE* f = Plat_FOpen(name, "rb");
    if (!f) return 0;
    fclose(f);
    Str_Copy(g_movieFileName, sizeof g_movieFileName, name);
    g_moviePlaying = 0;
  }
  if (Given(6)) {
    g_movieVolume = Clamp32(Int(6));
    if (g_cfgUseDirectShow == 1) Movie_DshowSetVolume(g_movieVolume);
    else Movie_MciSetVolume(g_movieVolume);
  }
  if (Given(1)) {
    if (Int(1) == 0) {
      if (g_cfgUseDirectShow == 1) Movie_DshowStop();
      else Movie_MciStop();
      g_moviePlaying = 0;
    } else if (Int(1) == 1) {
      Play();
      // A graph that did not start makes the command return -1; a device that did not open leaves
      // g_moviePlaying at 0 and the command returns 0.
      if (g_cfgUseDirectShow == 1 && !g_moviePlaying) return -1;
    }
  }
  return 0;
}

int Cmd_MovieStop() {
  if (Vm_FetchArgs(CMD_MOVIE_STOP) != 0) return -1;
  if (g_cfgUseDirectShow == 1) Movie_DshowRelease();
  else Movie_MciClose();
  g_movieFileName[0] = 0;
  g_moviePlaying = 0;
  g_movieVolume = 256;
  g_mciMovieWindow = 0;
  return 0;
}

int Cmd_MovieQuery() {
  if (Vm_FetchArgs(CMD_MOVIE_QUERY) != 0) return -1;
  // Parameter 7 names the variable that receives the answer, and of parameters 0 to 6 the first
  // one given wins.
  if (!Given(7)) return 0;
  const uint32_t out = g_argSlot[7];
  int64_t answer = 0;
  if (Given(0)) answer = g_moviePlaying;
  else if (Given(1)) answer = g_movieRect[0];
  else if (Given(2)) answer = g_movieRect[1];
  else if (Given(3)) answer = g_movieRect[2];
  else if (Given(4)) answer = g_movieRect[3];
  else if (Given(5)) answer = g_movieVolume;
  else if (Given(6)) {
    char path[sizeof g_movieFileName];
    Str_Copy(path, sizeof path, g_projectFolder);
    Str_Append(path, sizeof path, Str(6));
    NormaliseName(path);
    answer = Movie_ProbeMpeg(path);
  } else {
    return 0;
  }
  Var_SetNumber(g_argVarId[out], g_argVarIndex[out], answer);
  return 0;
}

// ---- once per frame ----

static void Replace() {
  const int64_t now[6] = {g_clientSize.width, g_clientSize.height, g_outputSize.width,
                          g_outputSize.height, g_outputOffset.width, g_outputOffset.height};
  bool changed = false;
  for (int i = 0; i < 6; i++)
    if (now[i] != s_placedFor[i]) changed = true;
  if (!changed) return;
  // The -1 marks that no geometry has been seen yet, so the first frame just records it.
  bool first = s_placedFor[0] == -1;
  // Recorded before the playing test, so a resize with no movie running is not acted on later; the
  // next play works out its box from the current geometry anyway.
  memcpy(s_placedFor, now, sizeof now);
  if (first || !g_moviePlaying) return;
  if (g_cfgUseDirectShow == 1) {
    MovieBox b = Movie_DshowReplaceBox(g_movieRect);
    Movie_DshowSetRect(Clamp32(b.x), Clamp32(b.y), Clamp32(b.width), Clamp32(b.height));
  } else if (s_mciDevice) {
    MovieBox b = Movie_MciReplaceBox(g_movieRect);
    Movie_MciSetRect(Clamp32(b.x), Clamp32(b.y), Clamp32(b.width), Clamp32(b.height));
  }
}

void Movie_Pump(bool enginePresented) {
  {
    // The lock covers Replace, which reads the device state, and is dropped before Plat_MoviePump
    // so that another thread needing the player is not held up while the pictures are drawn.
    std::lock_guard<std::recursive_mutex> g(s_lock);
    Replace();
  }
  Plat_MoviePump(enginePresented);
}
