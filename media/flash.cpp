// Commands 22 to 24: one vector movie in a child window of the main window,
// played by a Flash runtime behind the host table.
#include "media/flash.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/app.h"
#include "core/err.h"
#include "core/settings.h"
#include "core/str.h"
#include "core/window_state.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/file/plat_file.h"
#include "script/args.h"
#include "script/var.h"

// Shows one movie in a child window and answers script queries about it, reaching the player
// through the function table in s_host. Cmd_FlashOpen turns its arguments into g_flashRect and a
// file name, checks the file, makes the window and calls Flash_Create, which binds the runtime on
// first use and leaves the running control in s_control. Cmd_FlashQuery then answers from that
// control and the g_flash globals. The control sits inside the window, so teardown calls
// Flash_Release before DestroyWindow, also when a new movie replaces an old one.
constexpr uint32_t CMD_FLASH_OPEN = 22;
constexpr uint32_t CMD_FLASH_QUERY = 24;
constexpr uint32_t ERR_FILE_NOT_FOUND = 104060;
constexpr uint32_t FLASH_WINDOW_STYLE = 0x56000000;   // child, visible, clip siblings and children
static const char FLASH_WINDOW_TITLE[] = "zt_fls";
static const char FLASH_VARIABLE[] = "zanntra";

// "ATL.DLLが見つかりませんでした。"
static const char MSG_NO_RUNTIME[] =
    "ATL.DLL\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// "ウィンドウを生成できませんでした。"
static const char MSG_NO_WINDOW[] =
    "\x83"
    "E\x83"
    "B\x83\x93\x83h\x83"
    "E\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// "変数 %s が見つかりませんでした。\r\nルートの変数になっているか、また整数が格納されているか、\r\n確認してください。"
static const char MSG_NO_VARIABLE[] =
    "\x95\xcf\x90\x94 %s \x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82"
    "\xbd\x81"
    "B\r\n\x83\x8b\x81[\x83g\x82\xcc\x95\xcf\x90\x94\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xa2\x82\xe9\x82\xa9"
    "\x81"
    "A\x82\xdc\x82\xbd\x90\xae\x90\x94\x82\xaa\x8ai\x94[\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x82\xa9\x81"
    "A\r\n\x8am\x94"
    "F\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81"
    "B";

FlashWindow* g_flashWindow = nullptr;
// Becomes 1 once a window exists, even if Flash_Create then reported 0 frames. While it is 0 the
// query answers 0 for parameters 6 to 8.
uint8_t g_flashActive = 0;
int64_t g_flashFrameCount = 0;
int64_t g_flashUserValue = 0;
// Logical units, not output pixels. The values outlive a close, because the next open may combine
// its arguments with them through the assignment operators.
FlashRect g_flashRect = {0, 0, 0, 0};
char g_flashFileName[4096];

// --- The host of this system ------------------------------------------------
// The child window is only the rectangle it covers: with no runtime nothing
// is ever drawn there, and a desktop window over the game would show an
// empty area.
struct FlashWindow {
  PlatWindow* parent;
  int x, y, width, height;
};

static FlashWindow* Region_Create(const FlashWindowDesc* d) {
  auto* w = new FlashWindow{d->parent, d->x, d->y, d->width, d->height};
  return w;
}
static void Region_Destroy(FlashWindow* w) { delete w; }
static void Region_Move(FlashWindow* w, int x, int y, int width, int height) {
  *w = FlashWindow{w->parent, x, y, width, height};
}
// The false is the loadRuntime answer: Flash_Create takes it as not bound and returns before it
// reaches the null entries of DEFAULT_HOST.
static bool Runtime_Missing() { return false; }

static const FlashHost DEFAULT_HOST = {
    "no runtime", Region_Create, Region_Destroy, Region_Move, Runtime_Missing,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

const FlashHost* Flash_DefaultHost() { return &DEFAULT_HOST; }

static const FlashHost* s_host = &DEFAULT_HOST;
static bool s_runtimeTried = false;    // the binding is tried once per run
static bool s_runtimeBound = false;
// Set by Flash_Create and cleared by Flash_Release. Flash_Create overwrites it without releasing
// the old control, so a caller must release first, as Cmd_FlashOpen does.
static FlashControl* s_control = nullptr;
static int s_controlCount = 0;
// A script that polls the variable every frame would otherwise raise one box
// per frame: a missing or unusable variable is shown once per movie.
static bool s_variableReported = false;

void Flash_SetHost(const FlashHost* host) {
  s_host = host ? host : &DEFAULT_HOST;
  s_runtimeTried = s_runtimeBound = false;
  s_control = nullptr;
  s_controlCount = 0;
  s_variableReported = false;
  g_flashWindow = nullptr;
  g_flashActive = 0;
  g_flashFrameCount = g_flashUserValue = 0;
  g_flashRect = {0, 0, 0, 0};
  g_flashFileName[0] = 0;
}

// --- Host operations ----------------------------------------------------------
int64_t Flash_Create(FlashWindow* window, const char* pathUtf8) {
  // The flag is set before the attempt and stays set until Flash_SetHost, so a missing runtime
  // shows its box on the first open and later opens return 0 without one.
  if (!s_runtimeTried) {
    s_runtimeTried = true;
    s_runtimeBound = s_host->loadRuntime && s_host->loadRuntime();
    if (!s_runtimeBound) {
      Plat_MessageBox(nullptr, MSG_NO_RUNTIME, "", PLAT_MB_OK);
      return 0;
    }
  }
  if (!s_runtimeBound || !window) return 0;
  if (s_host->initHost) s_host->initHost();
  FlashControl* control = s_host->createControl ? s_host->createControl(window) : nullptr;
  if (!control) return 0;
  // The movie must be in the control before its frames can be counted or played.
  if (s_host->putMovie) s_host->putMovie(control, pathUtf8);
  int64_t frames = s_host->totalFrames ? s_host->totalFrames(control) : 0;
  if (s_host->play) s_host->play(control);
  s_control = control;
  s_controlCount++;
  s_variableReported = false;
  return frames;
}

void Flash_Release() {
  // With nothing created a release does nothing, which lets the close paths call this
  // unconditionally.
  if (s_controlCount <= 0) return;
  s_controlCount--;
  if (s_control && s_host->releaseControl) s_host->releaseControl(s_control);
  s_control = nullptr;
}

int Flash_ControlCount() { return s_controlCount; }

int64_t Flash_CurrentFrame() {
  return s_control && s_host->currentFrame ? s_host->currentFrame(s_control) : 0;
}

int64_t Flash_IsPlaying() { return s_control && s_host->isPlaying && s_host->isPlaying(s_control) ? 1 : 0; }

bool Flash_ParseInteger(const char* text, int64_t* out) {
  if (!text) return false;
  const char* p = text;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (*p < '0' || *p > '9') return false;
  uint64_t value = 0;
  // A negative number may reach 9223372036854775808, one more than a positive one, so that
  // INT64_MIN can be read.
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (; *p >= '0' && *p <= '9'; p++) {
    uint64_t digit = uint64_t(*p - '0');
    // Tested before multiplying, so value cannot pass limit. With value at 922337203685477580 in a
    // positive number, a next digit 7 gives (limit - 7) / 10 = 922337203685477580 and is accepted;
    // 8 gives 922337203685477579 and is refused.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Trailing text, such as the ".5" of "12.5", fails the whole parse and leaves out unwritten.
  if (*p != 0) return false;
  *out = negative ? int64_t(0 - value) : int64_t(value);
  return true;
}

// A 0 can be the variable's real value, or mean no control, no such variable or text that is not
// an integer; the caller cannot tell these apart.
int64_t Flash_GetVariable(const char* name) {
  if (!s_control) return 0;
  std::string text;
  int64_t value = 0;
  if (s_host->getVariable && s_host->getVariable(s_control, name, &text) &&
      Flash_ParseInteger(text.c_str(), &value))
    return value;
  if (!s_variableReported) {
    s_variableReported = true;
    char message[512];
    snprintf(message, sizeof message, MSG_NO_VARIABLE, name);
    Plat_MessageBox(nullptr, message, "", PLAT_MB_OK);
  }
  return 0;
}

static void DestroyWindow() {
  if (g_flashWindow && s_host->destroyWindow) s_host->destroyWindow(g_flashWindow);
  g_flashWindow = nullptr;
}

void Flash_MoveWindow(int x, int y, int width, int height) {
  if (g_flashWindow && s_host->moveWindow) s_host->moveWindow(g_flashWindow, x, y, width, height);
}

// Unlike Cmd_FlashClose this keeps the file name, user value and frame count; with g_flashActive
// at 0 the query hides the last two.
void Flash_CloseAll() {
  Flash_Release();
  DestroyWindow();
  g_flashActive = 0;
}

// --- Commands -----------------------------------------------------------------
static bool Given(uint32_t p) { return g_argSlot[p] != 0; }
// Slot 0 stands for a parameter that was not given, so Int and Op are called only after Given has
// said yes.
static int64_t Int(uint32_t p) { return g_argInt[g_argSlot[p]]; }
static uint32_t Op(uint32_t p) { return g_argOp[g_argSlot[p]]; }
static const char* Str(uint32_t p) { return Given(p) && g_argStr[g_argSlot[p]] ? g_argStr[g_argSlot[p]] : ""; }

// Width or height of the rectangle in output pixels.
static int Scaled(int32_t size, int64_t output, int64_t logical) {
  // Avoids a division by zero by leaving the size unscaled. Otherwise the product is formed in 64
  // bits and truncated: 320 with output 1280 and logical 640 gives 640.
  if (logical == 0) return size;
  return int(int64_t(size) * output / logical);
}

int Cmd_FlashOpen() {
  if (Vm_FetchArgs(CMD_FLASH_OPEN) != 0) return -1;
  int32_t* fields[4] = {&g_flashRect.x, &g_flashRect.y, &g_flashRect.width, &g_flashRect.height};
  // A given parameter is combined, by its own assignment operator, with the value kept from the
  // previous open; one not given gets its default further down. The rectangle changes even if the
  // file is then not found.
  for (uint32_t p = 2; p <= 5; p++)
    if (Given(p)) *fields[p - 2] = int32_t(Vm_ApplyAssignOp(Op(p), *fields[p - 2], Int(p)));
  const int64_t userValue = Given(6) ? Int(6) : 0;

  // Worked on in a local copy, so g_flashFileName keeps the earlier name when the file is missing.
  char name[sizeof g_flashFileName];
  Str_Copy(name, sizeof name, Str(0));
  Str_LowerAscii(name);
  Str_ReplaceChar(name, '/', '\\');
  const WindowRecord* main = &g_windows[0];
  if (!Given(2)) g_flashRect.x = 0;
  if (!Given(3)) g_flashRect.y = 0;
  if (!Given(4)) g_flashRect.width = int32_t(main->logicalWidth);
  if (!Given(5)) g_flashRect.height = int32_t(main->logicalHeight);

  // The file is looked for where the runtime will read it: in the project
  // folder (the engine's own folder for a packed game).
  std::string gamePath = std::string(g_projectFolder) + name;
  std::string realPath = Plat_RealPath(gamePath.c_str());
  FILE* f = realPath.empty() ? nullptr : fopen(realPath.c_str(), "rb");
  struct stat st;
  if (f && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
    fclose(f);   // a folder opens here, but holds no movie
    f = nullptr;
  }
  if (!f) {
    Err_ReportAtLineFmt(ERR_FILE_NOT_FOUND, 1, name);
    return -1;
  }
  fclose(f);
  Str_Copy(g_flashFileName, sizeof g_flashFileName, name);
  g_flashActive = 0;

  // Without a 1 in parameter 1 the command just records the file and rectangle; an earlier window
  // and control are left as they are.
  if (!Given(1) || Int(1) != 1) return 0;

  // One movie at a time: a new window replaces the one shown before, whose
  // control would otherwise play on with nothing left to close it.
  Flash_Release();
  DestroyWindow();

  FlashWindowDesc desc{};
  desc.parent = g_mainWindow;
  desc.className = g_instanceName;
  desc.title = FLASH_WINDOW_TITLE;
  desc.style = FLASH_WINDOW_STYLE;
  // The output area's offset is added to the position unscaled, while the sizes below are scaled:
  // offset 160 and x 100 give 260 at whatever scale.
  desc.x = int(g_outputOffset.width + g_flashRect.x);
  desc.y = int(g_outputOffset.height + g_flashRect.y);
  desc.width = Scaled(g_flashRect.width, g_outputSize.width, main->logicalWidth);
  desc.height = Scaled(g_flashRect.height, g_outputSize.height, main->logicalHeight);
  g_flashWindow = s_host->createWindow ? s_host->createWindow(&desc) : nullptr;
  if (!g_flashWindow) {
    Err_ShowBox("", "%s", MSG_NO_WINDOW);
    return 0;
  }

  g_flashFrameCount = Flash_Create(g_flashWindow, realPath.c_str());
  g_flashUserValue = userValue;
  g_flashActive = 1;
  return 0;
}

int Cmd_FlashClose() {
  Flash_Release();
  DestroyWindow();
  g_flashFileName[0] = 0;
  g_flashActive = 0;
  g_flashUserValue = 0;
  g_flashFrameCount = 0;
  return 0;
}

// Parameter 9 names the variable that receives the answer; without it nothing is done. Of
// parameters 0 to 8 the first one given wins, so giving 0 and 3 together answers just the playing
// state.
int Cmd_FlashQuery() {
  if (Vm_FetchArgs(CMD_FLASH_QUERY) != 0) return -1;
  if (!Given(9)) return 0;
  const uint32_t id = g_argVarId[g_argSlot[9]];
  const int64_t index = g_argVarIndex[g_argSlot[9]];
  int64_t value;
  if (Given(0)) value = Flash_IsPlaying();
  else if (Given(1)) value = Flash_GetVariable(FLASH_VARIABLE);
  else if (Given(2)) value = g_flashRect.x;
  else if (Given(3)) value = g_flashRect.y;
  else if (Given(4)) value = g_flashRect.width;
  else if (Given(5)) value = g_flashRect.height;
  else if (Given(6)) value = g_flashActive ? Flash_CurrentFrame() : 0;
  else if (Given(7)) value = g_flashActive ? g_flashUserValue : 0;
  else if (Given(8)) value = g_flashActive ? g_flashFrameCount : 0;
  else return 0;
  Var_SetNumber(id, index, value);
  return 0;
}
