// The screen-saver build. A screen-saver host starts the program with an
// option: p with the id of a window of its own for the small preview, c to
// configure, a for the password, anything else (s) to run. The preview shows
// the bitmap stored in the appended block, 1:1 at the top left of a black
// window that fills the host's window, until the host's window goes.
#include "display/saver.h"

#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/settings.h"
#include "platform/window/plat_window.h"

// Decides from the command line whether the program runs on, and carries out the host's preview
// when asked. Wnd_SaverHandleCommandLine stores the host's window id in g_saverPreview, makes the
// preview window and pumps messages until it goes. The window procedure loads the bitmap on
// creation, draws it on paint and posts the quit message on destruction, which ends that loop. The
// bitmap passes from the program file through header checks into g_saverPreview, where painting
// picks it up row by row.
SaverPreview g_saverPreview;

static const char SAVER_CLASS[] = "ZANTRAScreenSaver";
// "情報"
static const char CAPTION_INFO[] = "\x8f\xee\x95\xf1";
// "スクリーンセーバー\n\nVersion 1.00"
static const char MSG_SAVER_VERSION[] =
    "\x83X\x83N\x83\x8a\x81[\x83\x93\x83Z\x81[\x83o\x81[\n\nVersion 1.00";

// Only the first letter counts, so /c:123 is read as c. 0 means the argument is no option.
static char OptionLetter(const char* arg) {
  if (!arg || strlen(arg) < 2 || (arg[0] != '/' && arg[0] != '-')) return 0;
  char c = arg[1];
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

uint64_t Wnd_SaverParseWindowId(const char* text) {
  if (!text || !*text) return 0;
  const char* p = text;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (!*p) return 0;
  uint64_t value = 0;
  for (; *p; p++) {
    int digit;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
    else return 0;
    // Tested before multiplying, so value cannot wrap. With 1844674407370955161 read, a further 5
    // gives the largest 64-bit value and is taken, while a 6 makes the whole text invalid.
    if (value > (UINT64_MAX - uint64_t(digit)) / uint64_t(base)) return 0;
    value = value * uint64_t(base) + uint64_t(digit);
  }
  return value;
}

// The count leaves out the program name. A preview needs exactly two arguments, so /p without a
// window id runs the saver, as does an unknown option; no arguments at all give the version box.
SaverAction Wnd_SaverParseCommandLine(int count, const char* const* args, uint64_t* parent) {
  if (count == 2) {
    char option = OptionLetter(args[0]);
    if (option == 'p') {
      *parent = Wnd_SaverParseWindowId(args[1]);
      return SAVER_PREVIEW;
    }
    if (option == 'a') return SAVER_EXIT;
  }
  if (count == 0 || (count == 1 && OptionLetter(args[0]) == 'c')) return SAVER_ABOUT;
  return SAVER_RUN;
}

// Returns 0 when the normal run should follow and -1 when everything asked for was done here. Each
// path to -1 releases the mutexes.
int Wnd_SaverHandleCommandLine() {
  Cfg_CopyArguments();
  uint64_t parent = 0;
  switch (Wnd_SaverParseCommandLine(g_argLast, g_args + 1, &parent)) {
    case SAVER_PREVIEW: {
      // Wnd_SaverCreatePreview reads the parent from here, so it has to be set first.
      g_saverPreview.parent = parent;
      g_saverPreview.previewing = 1;
      // Without a window nothing would ever end the loop.
      if (Wnd_SaverCreatePreview() == 0) {
        PlatMsg msg;
        while (Plat_GetMessage(&msg)) Plat_DispatchMessage(&msg);
      }
      // When the loop ended through the window's destruction there is nothing left to destroy; the
      // check prevents a second attempt.
      if (g_saverPreview.window && Plat_WindowIsAlive(g_saverPreview.window))
        Plat_WindowDestroy(g_saverPreview.window);
      g_saverPreview.window = nullptr;
      Wnd_SaverFreeBuffers();
      App_ReleaseMutexes();
      return -1;
    }
    case SAVER_EXIT: App_ReleaseMutexes(); return -1;
    case SAVER_ABOUT:
      Err_ShowBox(CAPTION_INFO, "%s", MSG_SAVER_VERSION);
      App_ReleaseMutexes();
      return -1;
    case SAVER_RUN: break;
  }
  return 0;
}

int Wnd_SaverCreatePreview() {
  PlatRect parentRect{};
  if (!Plat_ForeignWindowRect(g_saverPreview.parent, &parentRect)) return 1;
  PlatWindowDesc d{};
  d.className = SAVER_CLASS;
  d.title = SAVER_CLASS;
  d.x = 0;
  d.y = 0;
  // The host's window size, each side as the 16-bit value a window size is.
  d.width = int16_t(uint16_t(parentRect.width));
  d.height = int16_t(uint16_t(parentRect.height));
  d.proc = Wnd_SaverPreviewProc;
  d.style = PLAT_WS_POPUP | PLAT_WS_CLIPCHILDREN;
  d.foreignParent = g_saverPreview.parent;
  g_saverPreview.window = Plat_WindowCreate(&d);
  if (!g_saverPreview.window) return 1;
  Plat_WindowInvalidate(g_saverPreview.window);   // a visible window is painted once made
  return 0;
}

// The row pointers lead into pixels, so both go together, and a width of 0 makes PaintPreview
// leave the window black.
void Wnd_SaverFreeBuffers() {
  g_saverPreview.pixels = {};
  g_saverPreview.rows = {};
  g_saverPreview.width = g_saverPreview.height = 0;
  g_saverPreview.stride = 0;
  memset(g_saverPreview.header, 0, sizeof g_saverPreview.header);
}

static uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
static uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool Wnd_SaverTakeBitmap(const uint8_t* bmp, uint64_t size, const char** reason) {
  Wnd_SaverFreeBuffers();
  auto refuse = [&](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  // This check has to come first: it covers the header reads below and keeps the later subtraction
  // from size from wrapping.
  if (!bmp || size < uint64_t(SAVER_PIXELS_OFFSET)) return refuse("shorter than its headers");
  const uint8_t* info = bmp + SAVER_FILE_HEADER_SIZE;
  if (U32(info) != uint32_t(SAVER_INFO_HEADER_SIZE)) return refuse("not a 40-byte info header");
  const int32_t width = int32_t(U32(info + 4)), height = int32_t(U32(info + 8));
  if (U16(info + 14) != 24) return refuse("not 24 bits per pixel");
  if (U32(info + 16) != 0) return refuse("compressed");
  if (width <= 0) return refuse("no width");
  if (height <= 0) return refuse("not a bottom-up image of positive height");
  // Rows are padded to a multiple of 4 bytes: width 5 needs 15, and (15 + 3) & ~3 gives 16.
  const int64_t stride = (int64_t(width) * 3 + 3) & ~int64_t(3);
  const uint64_t bytes = uint64_t(stride) * uint64_t(height);   // both below 2^33: no overflow
  if (bytes > size - uint64_t(SAVER_PIXELS_OFFSET)) return refuse("rows past the end of the image");
  memcpy(g_saverPreview.header, info, SAVER_INFO_HEADER_SIZE);
  g_saverPreview.width = width;
  g_saverPreview.height = height;
  g_saverPreview.stride = stride;
  // Filled before the row table, because that table holds addresses inside this buffer.
  g_saverPreview.pixels.assign(bmp + SAVER_PIXELS_OFFSET, bmp + SAVER_PIXELS_OFFSET + bytes);
  g_saverPreview.rows.resize(size_t(height));
  // The image is stored bottom row first; with a height of 3, rows[0] gets the address at 2 *
  // stride.
  for (int32_t y = 0; y < height; y++)
    g_saverPreview.rows[size_t(y)] = g_saverPreview.pixels.data() + size_t(height - 1 - y) * size_t(stride);
  return true;
}

bool Wnd_SaverLoadPreviewBitmap(std::vector<uint8_t>* bmp, const char** reason) {
  bmp->clear();
  FILE* f = fopen(g_exePathReal, "rb");
  if (!f) {
    if (reason) *reason = "the program file cannot be opened";
    return false;
  }
  bool ok = false;
  uint8_t sizeField[4];
  if (fseeko(f, 0, SEEK_END) == 0) {
    const int64_t fileSize = ftello(f);
    const int64_t at = int64_t(g_appendedOffset);
    // The block holds its size 8 bytes in and its data 16 bytes in. At offset 1000 in a file of
    // 5000 bytes, the largest size accepted is 3984.
    if (fseeko(f, off_t(at + 8), SEEK_SET) == 0 && fread(sizeField, 1, 4, f) == 4) {
      const uint32_t size = U32(sizeField);
      // The size is checked against the file before anything is allocated.
      if (at + 16 + int64_t(size) <= fileSize && fseeko(f, off_t(at + 16), SEEK_SET) == 0) {
        bmp->resize(size);
        // An empty block counts as read; Wnd_SaverTakeBitmap then refuses it as too short.
        ok = size == 0 || fread(bmp->data(), 1, size, f) == size;
      }
    }
  }
  fclose(f);
  if (!ok) {
    bmp->clear();
    if (reason) *reason = "the block is cut short";
  }
  return ok;
}

static void LoadPreview() {
  std::vector<uint8_t> bmp;
  const char* reason = nullptr;
  // Failure is not fatal: the reason goes to stderr and the preview stays black.
  if (!Wnd_SaverLoadPreviewBitmap(&bmp, &reason) || !Wnd_SaverTakeBitmap(bmp.data(), bmp.size(), &reason))
    fprintf(stderr, "screen-saver preview: the bitmap is not shown (%s)\n", reason ? reason : "unreadable");
}

static void PaintPreview(PlatWindow* w) {
  int cw = 0, ch = 0;
  Plat_WindowClientSize(w, &cw, &ch);
  Plat_WindowFillBlack(w, 0, 0, cw, ch);
  const int32_t width = g_saverPreview.width, height = g_saverPreview.height;
  if (width > 0 && height > 0) {
    // Only what the window can show is converted: the picture is not scaled.
    const int showW = width < cw ? width : cw, showH = height < ch ? height : ch;
    if (showW > 0 && showH > 0) {
      std::vector<uint8_t> bgra(size_t(showW) * size_t(showH) * 4);
      for (int y = 0; y < showH; y++) {
        const uint8_t* src = g_saverPreview.rows[size_t(y)];
        uint8_t* dst = bgra.data() + size_t(y) * size_t(showW) * 4;
        for (int x = 0; x < showW; x++) {
          // Blue, green and red keep their order; the added fourth byte makes the pixel opaque.
          dst[x * 4 + 0] = src[x * 3 + 0];
          dst[x * 4 + 1] = src[x * 3 + 1];
          dst[x * 4 + 2] = src[x * 3 + 2];
          dst[x * 4 + 3] = 0xff;
        }
      }
      Plat_WindowBlit(w, 0, 0, bgra.data(), showW, showH, showW * 4, 0, 0, showW, showH);
    }
  }
  Plat_WindowUpdate(w);
}

intptr_t Wnd_SaverPreviewProc(PlatWindow* w, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case PLAT_WM_CREATE: LoadPreview(); return 0;
    case PLAT_WM_PAINT: PaintPreview(w); return 0;
    case PLAT_WM_DESTROY: Plat_PostQuitMessage(0); return 0;
    default: return Plat_DefWindowProc(w, msg, wParam, lParam);
  }
}
