// Commands 73-76: an Ogg Theora movie decoded by the Theora library into a
// frame buffer of our own and copied into a graphics object's pixels; the
// frame tick's clock picks the frame (30 per second of wall time).
#include <cstring>

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "core/str.h"
#include "core/window_state.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "media/movie.h"
#include "platform/file/plat_file.h"
#include "platform/library/plat_library.h"
#include "platform/movie/plat_movie_theora.h"
#include "platform/time/plat_time.h"
#include "resources/locator.h"
#include "script/args.h"
#include "script/var.h"

// The command numbers index the shared command tables: they go to Vm_FetchArgs to parse the
// arguments and into g_cmdNames for the error text.
constexpr uint32_t CMD_OGV_PLAY = 73;
constexpr uint32_t CMD_OGV_STOP = 74;
constexpr uint32_t CMD_OGV_QUERY = 75;
constexpr uint32_t CMD_FETCH_ARGS_ONLY = 76;
constexpr uint32_t ERR_NO_OBJECT = 101250;

// "メモリ確保します. OGV_SX = %d, OGV_SY = %d"
static const char TXT_ALLOC[] =
    "\x83\x81\x83\x82\x83\x8a\x8a\x6d\x95\xdb\x82\xb5\x82\xdc\x82\xb7. OGV_SX = %d, OGV_SY = %d";
// "メモリ確保失敗. OGV_SX = %d, OGV_SY = %d"
static const char TXT_ALLOC_FAILED[] = "\x83\x81\x83\x82\x83\x8a\x8a\x6d\x95\xdb\x8e\xb8\x94\x73. OGV_SX = %d, OGV_SY = %d";
// "DLLの読み込みに失敗しました。"
static const char TXT_NO_LIBRARY[] =
    "DLL\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

// Cmd_OgvPlay lowers this before it replaces the movie and raises it only after the first frame
// was shown, so a failed open leaves it at 0.
uint8_t g_ogvPlaying = 0;
uint32_t g_ogvStartTime = 0;
uint32_t g_ogvFrame = 0;
uint32_t g_ogvFrameCount = 0;
TreeNode* g_ogvTarget = nullptr;
uint32_t* g_ogvFrameBuffer = nullptr;
uint32_t** g_ogvRows = nullptr;
// Size in pixels of the decoded frame, also the row stride of g_ogvFrameBuffer. It is 1 x 1 after
// a close and 0 x 0 after a failed allocation.
int32_t g_ogvWidth = 1, g_ogvHeight = 1;
uint8_t* g_ogvData = nullptr;
uint32_t g_ogvDataSize = 0;

static void* g_ogvVideo = nullptr;
static void* g_ogvAudio = nullptr;

// The 24 entry points, looked up by name (a missing one stays null).
static const char* const THEORA_NAMES[24] = {
    "theoralib_m_create",   "theoralib_m_free",        "theoralib_m_init",         "theoralib_m_load",
    "theoralib_m_exists",   "theoralib_m_decodeframe", "theoralib_m_setvrevers",   "theoralib_m_setdecodemode",
    "theoralib_m_nowframe", "theoralib_m_totalframe",  "theoralib_m_totaltime",    "theoralib_m_info",
    "theoralib_m_comment",  "theoralib_w_create",      "theoralib_w_free",         "theoralib_w_init",
    "theoralib_w_load",     "theoralib_w_exists",      "theoralib_w_decodesample", "theoralib_w_nowsample",
    "theoralib_w_totalsample", "theoralib_w_totaltime", "theoralib_w_info",        "theoralib_w_comment"};
// Indexes into g_theoraApi, which is filled in the order of THEORA_NAMES, so both lists must
// change together: T_M_DECODEFRAME is 5, the place of "theoralib_m_decodeframe".
enum {
  T_M_CREATE, T_M_FREE, T_M_INIT, T_M_LOAD, T_M_EXISTS, T_M_DECODEFRAME, T_M_SETVREVERS, T_M_SETDECODEMODE,
  T_M_NOWFRAME, T_M_TOTALFRAME, T_M_TOTALTIME, T_M_INFO, T_M_COMMENT, T_W_CREATE, T_W_FREE, T_W_INIT, T_W_LOAD,
  T_W_EXISTS, T_W_DECODESAMPLE, T_W_NOWSAMPLE, T_W_TOTALSAMPLE, T_W_TOTALTIME, T_W_INFO, T_W_COMMENT,
};
static void* g_theoraApi[24] = {};
static PlatLibrary* g_theoraModule = nullptr;

template <typename F>
static F Api(int i) {
  // Null both without a library and for a missing entry point, so callers test just the pointer.
  // The cast is unchecked: F has to match the function behind index i.
  return g_theoraModule ? reinterpret_cast<F>(g_theoraApi[i]) : nullptr;
}

// ---- the library ----

void Movie_UnloadTheora() {
  if (g_theoraModule) Plat_FreeLibrary(g_theoraModule);
  g_theoraModule = nullptr;
  // The looked-up addresses lie inside the library and are worthless once it is gone.
  memset(g_theoraApi, 0, sizeof g_theoraApi);
}

int Movie_LoadTheoraLib() {
  Movie_UnloadTheora();
  g_theoraModule = Plat_LoadLibrary("TheoraLib.dll");
  if (!g_theoraModule) return 0;
  // Missing names do not fail the load; each call site copes with a null entry itself.
  for (int i = 0; i < 24; i++) g_theoraApi[i] = Plat_GetProcByName(g_theoraModule, THEORA_NAMES[i]);
  return 1;
}

// ---- the callbacks ----

uint32_t Movie_OgvRead(const void* data, void* dst, uint32_t offset, uint32_t length) {
  // Testing the offset first keeps the unsigned subtraction below from wrapping. A read across the
  // end is shortened: with 1000 bytes of data, offset 900 and length 200 give 100 bytes.
  if (!data || !dst || offset >= g_ogvDataSize) return 0;
  uint32_t n = g_ogvDataSize - offset;
  if (length < n) n = length;
  memcpy(dst, static_cast<const uint8_t*>(data) + offset, n);
  return n;
}

uint32_t Movie_OgvSize() { return g_ogvDataSize; }

// Rows are looked up in the current table at each call, so the answer stays right after
// Movie_OgvResize has replaced the frame buffer.
void* Movie_OgvRow(void*, int n) {
  if (!g_ogvRows || n < 0 || n >= g_ogvHeight) return nullptr;
  return g_ogvRows[n];
}

// The library refuses frames by the same bound before they reach here.
static_assert(THEORA_MAX_SIDE == CG_MAX_SIDE);

// Replaces the frame buffer and its row table; 0 on success, -1 when the size is refused or memory
// runs out. A height below 1 also returns 0, but leaves no row table.
int Movie_OgvAllocFrame(int width, int height) {
  // The row table goes first because its pointers lead into the buffer that is about to be
  // replaced; until it is rebuilt, Movie_OgvRow answers null.
  Mem_Free(g_ogvRows);
  g_ogvRows = nullptr;
  g_ogvWidth = width;
  g_ogvHeight = height;
  if (height < 1) return 0;
  Err_ShowBox("", TXT_ALLOC, width, height);
  // The size comes from the file: refused above the image limit, and
  // computed in 64 bits.
  const bool sizeOk = width >= 1 && Cg_ImageSizeAllowed(width, height);
  uint32_t* buffer = nullptr;
  if (sizeOk) {
    Mem_Free(g_ogvFrameBuffer);
    // Cleared before the allocation, so a failure does not leave the global pointing at freed
    // memory.
    g_ogvFrameBuffer = nullptr;
    buffer = static_cast<uint32_t*>(Mem_AllocZero(size_t(uint64_t(width) * 4 * uint64_t(height))));
  }
  if (!buffer) {
    Err_ShowBox("", TXT_ALLOC_FAILED, width, height);
    // With a size of 0 x 0 Movie_ShowOgvFrame copies no rows, and a later Movie_OgvResize to a
    // real size allocates again.
    g_ogvWidth = g_ogvHeight = 0;
    return -1;
  }
  g_ogvFrameBuffer = buffer;
  g_ogvRows = static_cast<uint32_t**>(Mem_AllocZero(sizeof(uint32_t*) * size_t(height)));
  if (!g_ogvRows) {
    Err_ShowBox("", TXT_ALLOC_FAILED, width, height);
    g_ogvWidth = g_ogvHeight = 0;
    return -1;
  }
  // Rows are packed without padding: at a width of 320, row 2 starts at pixel 640.
  for (int i = 0; i < height; i++) g_ogvRows[i] = buffer + size_t(i) * size_t(width);
  return 0;
}

int Movie_OgvResize(void*, int width, int height) {
  // An unchanged size keeps the buffer and returns the height; a changed one returns the
  // allocator's 0 or -1.
  if (width == g_ogvWidth && height == g_ogvHeight) return height;
  return Movie_OgvAllocFrame(width, height);
}

// ---- open, frames, close ----

void Movie_CloseOgv() {
  // The decoders are freed first: their free functions live in the library, which is unloaded
  // last, and they were given g_ogvData, which is freed further down.
  if (auto f = Api<TheoraMFreeFn>(T_M_FREE)) f(g_ogvVideo);
  if (auto f = Api<TheoraWFreeFn>(T_W_FREE)) f(g_ogvAudio);
  g_ogvVideo = g_ogvAudio = nullptr;
  Mem_Free(g_ogvRows);   // the rows point into the buffer freed next
  g_ogvRows = nullptr;
  Mem_Free(g_ogvFrameBuffer);
  g_ogvFrameBuffer = nullptr;
  g_ogvWidth = g_ogvHeight = 1;
  Mem_Free(g_ogvData);
  g_ogvData = nullptr;
  g_ogvDataSize = 0;
  Movie_UnloadTheora();
}

// Brings up the library, a first frame buffer, the whole file in memory and both decoders, in that
// order. On 0 the file data belongs to this module until Movie_CloseOgv; on -1 nothing is
// playable.
int Movie_OpenOgv(const char* fileName) {
  // A movie still open goes first: its handles and data would be lost.
  if (g_ogvVideo || g_ogvAudio || g_ogvData) Movie_CloseOgv();
  if (!Movie_LoadTheoraLib()) {
    Err_ShowBox("", "%s", TXT_NO_LIBRARY);
    return -1;
  }
  Mem_Free(g_ogvRows);
  g_ogvRows = nullptr;
  g_ogvWidth = g_ogvHeight = 0;   // so the 1 x 1 frame is allocated
  // The load call below is handed a frame buffer, so one must exist before the real size is known;
  // Movie_OgvResize swaps it when called with another size.
  if (Movie_OgvAllocFrame(1, 1) != 0) return -1;
  ResFileRecord rec{};
  if (Res_LoadFile(&rec, fileName, 0, 1) != 0 || !rec.data) {
    Movie_CloseOgv();
    return -1;
  }
  g_ogvData = rec.data;
  g_ogvDataSize = rec.size;
  auto create = Api<TheoraMCreateFn>(T_M_CREATE);
  auto load = Api<TheoraMLoadFn>(T_M_LOAD);
  g_ogvVideo = create ? create() : nullptr;
  if (auto f = Api<TheoraMSetVReversFn>(T_M_SETVREVERS)) f(g_ogvVideo, 1);
  // A missing entry point or decoder counts as a failed load, so the single check further down
  // covers these cases too.
  int loaded = load && g_ogvVideo ? load(g_ogvVideo, g_ogvData, Movie_OgvRead, Movie_OgvSize, g_ogvFrameBuffer,
                                         Movie_OgvRow, Movie_OgvResize, 0)
                                  : THEORA_LOAD_FAILED;
  // Sound is optional: neither a missing audio decoder nor its load result makes the open fail.
  if (auto f = Api<TheoraWCreateFn>(T_W_CREATE)) g_ogvAudio = f();
  if (auto f = Api<TheoraWLoadFn>(T_W_LOAD); f && g_ogvAudio) f(g_ogvAudio, g_ogvData, Movie_OgvRead, Movie_OgvSize);
  auto total = Api<TheoraMTotalFrameFn>(T_M_TOTALFRAME);
  int frames = total && g_ogvVideo ? total(g_ogvVideo) : 0;
  g_ogvFrameCount = frames > 0 ? uint32_t(frames) : 0;
  // A movie the library cannot read plays nothing rather than nothing for
  // its length.
  if (loaded != THEORA_LOAD_OK || g_ogvFrameCount == 0) {
    Movie_CloseOgv();
    return -1;
  }
  return 0;
}

// Decodes frame g_ogvFrame and returns the decoder's result, or 0 without a decoder. Pixels are
// copied only when that result is 1 and the target has pixels.
int Movie_ShowOgvFrame(TreeNode* target) {
  auto decode = Api<TheoraMDecodeFrameFn>(T_M_DECODEFRAME);
  if (!decode || !g_ogvVideo) return 0;
  int r = decode(g_ogvVideo, int(g_ogvFrame));
  if (r != 1 || !target || !g_ogvFrameBuffer) return r;
  auto* rec = static_cast<CgRecord*>(target->payload);
  if (!rec || !Cg_HasPixels(rec) || !rec->pixels) return r;
  // Only the overlap is copied, from the top left and without scaling: a 640 x 480 frame in a 320
  // x 240 object shows its top left quarter. The frame size is read after the decode, as the
  // library can change it through Movie_OgvResize.
  const uint32_t rows = std::min<uint32_t>(rec->height, uint32_t(std::max(g_ogvHeight, 0)));
  const uint32_t cols = std::min<uint32_t>(rec->width, uint32_t(std::max(g_ogvWidth, 0)));
  uint32_t* px = Cg_BeginWrite(rec);
  for (uint32_t y = 0; y < rows; y++)
    memcpy(px + size_t(y) * rec->width, g_ogvFrameBuffer + size_t(y) * size_t(g_ogvWidth), size_t(cols) * 4);
  Dirty_AddLayerRect(target);
  return r;
}

void Movie_ShowOgvFrame() { Movie_ShowOgvFrame(g_ogvTarget); }

// Has to run before the node is freed, since the next frame would read its payload. The movie
// itself stays open and decodes without being shown.
void Movie_ForgetNode(TreeNode* node) {
  if (node && node == g_ogvTarget) g_ogvTarget = nullptr;
}

// ---- commands ----

static bool Given(uint32_t p) { return g_argSlot[p] != 0; }
// Slot 0 marks an absent argument, so check Given before trusting this value.
static int64_t Int(uint32_t p) { return g_argInt[g_argSlot[p]]; }
static const char* Str(uint32_t p) { return Given(p) && g_argStr[g_argSlot[p]] ? g_argStr[g_argSlot[p]] : ""; }
// Saturates instead of wrapping: 5000000000 becomes 2147483647.
static int32_t Clamp32(int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

// Argument 0 names the target object, 1 an optional number appended to it, 2 the file, 4 and 5 the
// width and height. Bad arguments or an unknown object return -1; a movie that cannot be opened
// returns 0 and simply does not play.
int Cmd_OgvPlay() {
  if (Vm_FetchArgs(CMD_OGV_PLAY) != 0) return -1;
  // Without a target the frames would have nowhere to go.
  if (!Given(0)) return 0;
  char name[OBJ_PATH_SIZE + 32];
  Str_Copy(name, sizeof name, Str(0));
  if (Given(1)) {
    char suffix[32];
    // Name "movie" with number 3 addresses the object "movie.3".
    snprintf(suffix, sizeof suffix, ".%lld", static_cast<long long>(Int(1)));
    Str_Append(name, sizeof name, suffix);
  }
  char path[OBJ_PATH_SIZE];
  if (Obj_ResolvePath(path, sizeof path, name, g_cgNameBase, 0) < 0) return -1;
  TreeNode* target = g_objRoot ? Obj_FindByPath(g_objRoot, path, 0) : nullptr;
  if (!target) {
    Err_ReportAtLineFmt(ERR_NO_OBJECT, 1, g_cmdNames[CMD_OGV_PLAY] ? g_cmdNames[CMD_OGV_PLAY] : "", name);
    return -1;
  }
  for (uint32_t p = 4; p <= 5; p++)
    if (Given(p)) {
      uint32_t n = g_argSlot[p];
      // Arguments 4 and 5 land in g_movieRect[2] and [3]. Their assignment operator works on the
      // value already there, so it must be read before it is overwritten.
      g_movieRect[p - 2] = Clamp32(Vm_ApplyAssignOp(g_argOp[n], g_movieRect[p - 2], g_argInt[n]));
    }
  char file[VM_ARG_STRING_SIZE];
  Str_Copy(file, sizeof file, Str(2));
  Str_LowerAscii(file);
  Str_ReplaceChar(file, '/', '\\');
  if (!Given(4)) g_movieRect[2] = Clamp32(g_windows[0].logicalWidth);
  if (!Given(5)) g_movieRect[3] = Clamp32(g_windows[0].logicalHeight);
  // Only tests that the file opens. When it does not, the movie already running keeps its target
  // and goes on.
  FILE* f = Plat_FOpen(file, "rb");
  if (!f) return 0;
  fclose(f);
  g_ogvPlaying = 0;
  g_ogvTarget = nullptr;
  if (Movie_OpenOgv(file) != 0) return 0;
  g_ogvTarget = target;
  g_ogvFrame = 0;
  // The clock starts after the file is loaded, so loading time does not count as playing time.
  g_ogvStartTime = Plat_TimeMs();
  Movie_ShowOgvFrame(target);
  g_ogvPlaying = 1;
  return 0;
}

int Cmd_OgvStop() {
  if (Vm_FetchArgs(CMD_OGV_STOP) != 0) return -1;
  Movie_CloseOgv();
  g_ogvTarget = nullptr;
  g_ogvPlaying = 0;
  return 0;
}

// The first given argument of 0 to 4 picks the question, and the answer goes to the variable in
// argument 5. Without that variable, or without a question, nothing is written.
int Cmd_OgvQuery() {
  if (Vm_FetchArgs(CMD_OGV_QUERY) != 0) return -1;
  if (!Given(5)) return 0;
  const uint32_t out = g_argSlot[5];
  int64_t answer = 0;
  if (Given(0)) {
    answer = g_moviePlaying;
  } else if (Given(1)) {
    auto now = Api<TheoraWNowSampleFn>(T_W_NOWSAMPLE);
    answer = now && g_ogvAudio ? now(g_ogvAudio) : 0;
  } else if (Given(2)) {
    answer = g_movieRect[3];
  } else if (Given(3)) {
    answer = g_movieVolume;
  } else if (Given(4)) {
    char path[VM_ARG_STRING_SIZE];
    Str_Copy(path, sizeof path, g_projectFolder);
    Str_Append(path, sizeof path, Str(4));
    Str_LowerAscii(path);
    Str_ReplaceChar(path, '/', '\\');
    answer = Movie_ProbeMpeg(path);
  } else {
    return 0;
  }
  Var_SetNumber(g_argVarId[out], g_argVarIndex[out], answer);
  return 0;
}

// Consumes the command's arguments and changes no movie state.
int Cmd_FetchArgsOnly() { return Vm_FetchArgs(CMD_FETCH_ARGS_ONLY) != 0 ? -1 : 0; }
