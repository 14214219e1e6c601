#include "graphics/cg_record.h"

#include <cstring>
#include <utility>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/str.h"
#include "graphics/cg_internal.h"
#include "graphics/dirty.h"
#include "platform/time/plat_time.h"

constexpr uint32_t ERR_OUT_OF_MEMORY = 100010;
constexpr uint32_t ERR_NOT_AN_IMAGE = 100030;
constexpr uint32_t ERR_FILE_NOT_READ = 104010;
constexpr uint32_t ERR_FILE_NO_MEMORY = 104030;

// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
static const char SIZE_BOX_TEXT[] =
    "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac"
    "\x82\xdc\x82\xb7\x81\x42X=%d, Y=%d";

CgImageLoader g_cgImageLoader = {nullptr, nullptr, nullptr};

static void* (*s_alloc)(size_t) = Mem_AllocZero;

void Cg_SetAllocatorForTest(void* (*alloc)(size_t size)) { s_alloc = alloc ? alloc : Mem_AllocZero; }

void* Cg_Alloc(size_t size) { return s_alloc(size); }

// The engine's zero routine takes a 32-bit length; large buffers go in parts.
// Slot 0 of the pixel kernels replaces the memset once they are linked.
void Cg_ZeroBytes(void* p, uint64_t bytes) {
  uint8_t* d = static_cast<uint8_t*>(p);
  constexpr uint64_t PART = uint64_t(1) << 30;
  while (bytes) {
    uint64_t n = bytes < PART ? bytes : PART;
    memset(d, 0, size_t(n));
    d += n;
    bytes -= n;
  }
}

// Every pixel whose alpha byte is 0 takes the one transparent colour.
static void FixTransparentColor(CgRecord* rec) {
  if (!Cg_HasPixels(rec)) return;
  uint64_t n = uint64_t(rec->width) * rec->height;
  uint32_t* p = rec->pixelBuffer;
  for (uint64_t i = 0; i < n; i++)
    if ((p[i] >> 24) == 0) p[i] = CG_TRANSPARENT_FILL;
}

// A long load must not count as lateness for the frame pacer.
static void StampLoadTime() { g_frameRefTime = Plat_TimeMs(); }

int Obj_NewCgPayload(TreeNode* node) {
  if (!node) return 1;
  CgRecord* rec = static_cast<CgRecord*>(Cg_Alloc(sizeof(CgRecord)));
  char* mask = static_cast<char*>(Cg_Alloc(CG_TEXT_SIZE));
  char* partner = static_cast<char*>(Cg_Alloc(CG_TEXT_SIZE));
  if (!rec || !mask || !partner) {
    Mem_Free(rec);
    Mem_Free(mask);
    Mem_Free(partner);
    Err_Report(ERR_OUT_OF_MEMORY, 1);
    return 1;
  }
  mask[0] = 0;
  partner[0] = 0;
  rec->maskName = mask;
  rec->gpuPartnerName = partner;
  rec->saturation = CG_NEUTRAL_SATURATION;
  rec->tone = CG_NEUTRAL_TONE;
  rec->width = rec->height = 1;
  rec->loadedWidth = rec->loadedHeight = 1;
  rec->opacity = 256;
  rec->maskLevel = 256;
  rec->visible = 1;
  rec->scaleX = rec->scaleY = CG_SCALE_DEFAULT;
  rec->gpuLevel = 128;
  rec->gpuTone = CG_NEUTRAL_TONE;
  // Born with its first holder: the count starts at 0 and counts this node.
  rec->refCount++;
  node->payload = rec;
  return 0;
}

CgRecord* Obj_NewCgPayloadChecked(TreeNode* node) {
  if (!node) return nullptr;
  if (Obj_NewCgPayload(node) != 0) return nullptr;
  return static_cast<CgRecord*>(node->payload);
}

int Obj_ShareCgPayload(TreeNode* node, CgRecord* rec) {
  if (node && rec) {
    node->payload = rec;
    rec->refCount++;
  }
  return 0;
}

CgRecord* Obj_AttachPayload(TreeNode* node, CgRecord* rec) {
  if (!node) return nullptr;
  Obj_ShareCgPayload(node, rec);
  return rec;
}

void Cg_ExchangePayloads(TreeNode* a, TreeNode* b, int mode) {
  CgRecord* ra = static_cast<CgRecord*>(a->payload);
  CgRecord* rb = static_cast<CgRecord*>(b->payload);
  std::swap(ra->x, rb->x);
  std::swap(ra->y, rb->y);
  std::swap(ra->x100, rb->x100);
  std::swap(ra->y100, rb->y100);
  if (mode == 2) {
    std::swap(ra->visible, rb->visible);
    std::swap(ra->opacity, rb->opacity);
    std::swap(ra->maskLevel, rb->maskLevel);
    std::swap(ra->maskSoftness, rb->maskSoftness);
    std::swap(ra->blendMode, rb->blendMode);
  }
  // Objects of different sizes now cover areas that neither covered before.
  Dirty_AddLayerRect(a);
  Dirty_AddLayerRect(b);
}

void Cg_SetText(char* buffer, const char* text) {
  if (!buffer) return;
  Str_Copy(buffer, CG_TEXT_SIZE, text ? text : "");
}

bool Cg_HasPixels(const CgRecord* rec) {
  return rec && rec->pixels && rec->pixelBuffer && rec->width > 0 && rec->height > 0;
}

bool Cg_ImageSizeAllowed(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && width <= CG_MAX_SIDE && height <= CG_MAX_SIDE;
}

bool Cg_CheckImageSize(int64_t width, int64_t height) {
  if (Cg_ImageSizeAllowed(width, height)) return true;
  // The box shows 32-bit values, as the sizes were; larger ones saturate.
  auto shown = [](int64_t v) { return int(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); };
  Err_ShowBox("", SIZE_BOX_TEXT, shown(width), shown(height));
  Err_Report(ERR_OUT_OF_MEMORY, 1);
  return false;
}

bool Cg_PixelBufferBytes(int64_t width, int64_t height, uint64_t* bytes) {
  if (!Cg_ImageSizeAllowed(width, height)) return false;
  *bytes = 4 * uint64_t(width) * uint64_t(height) + 4 * uint64_t(width) + 4;
  return true;
}

uint32_t* Cg_AllocPixels(int64_t width, int64_t height, const char* name) {
  if (!Cg_CheckImageSize(width, height)) return nullptr;
  uint64_t bytes = 0;
  void* buf = nullptr;
  if (Cg_PixelBufferBytes(width, height, &bytes)) buf = Cg_Alloc(size_t(bytes));
  if (!buf) {
    // The file-memory message names what was being made; without a name
    // there is only the plain one.
    if (name) Err_ReportFmt(ERR_FILE_NO_MEMORY, 1, name);
    else Err_Report(ERR_OUT_OF_MEMORY, 1);
    return nullptr;
  }
  return static_cast<uint32_t*>(buf);
}

void Cg_FreeTonedPixels(CgRecord* rec) {
  if (!rec) return;
  if (rec->pixels == rec->tonedPixels) rec->pixels = rec->pixelBuffer;
  Mem_Free(rec->tonedPixels);
  rec->tonedPixels = nullptr;
  rec->toneStamp = 0;
}

uint32_t* Cg_BeginWrite(CgRecord* rec) {
  if (!rec) return nullptr;
  Cg_FreeTonedPixels(rec);
  // A window's screen image has pixels without a layer buffer.
  return rec->pixelBuffer ? rec->pixelBuffer : rec->pixels;
}

CgSourceRead::~CgSourceRead() { Mem_Free(copy); }

bool Cg_ReadSource(CgSourceRead* out, const uint32_t* source, int64_t width, int64_t height,
                   const uint32_t* receiver, const char* name) {
  Mem_Free(out->copy);
  out->copy = nullptr;
  out->pixels = source;
  if (!source || source != receiver || width < 1 || height < 1) return true;
  out->copy = Cg_AllocPixels(width, height, name);
  if (!out->copy) return false;
  memcpy(out->copy, source, size_t(width) * size_t(height) * 4);
  out->pixels = out->copy;
  return true;
}

int Cg_SetPixelBuffer(CgRecord* rec, uint32_t* buffer, uint32_t width, uint32_t height) {
  if (!rec) return 0;
  if (rec->pixelBuffer != buffer) Mem_Free(rec->pixelBuffer);
  Mem_Free(rec->tonedPixels);
  rec->tonedPixels = nullptr;
  rec->pixelBuffer = rec->pixels = buffer;
  rec->toneStamp = 0;
  rec->width = rec->loadedWidth = width;
  rec->height = rec->loadedHeight = height;
  return 0;
}

int Cg_MakeEmpty(CgRecord* rec) {
  if (!rec) return -1;
  rec->decodeBusy = 0;
  rec->hasAlpha = 0;
  rec->width = rec->height = 1;
  rec->loadedWidth = rec->loadedHeight = 1;
  uint32_t* px = Cg_AllocPixels(1, 1, nullptr);
  if (!px) {
    // The old buffer is at least 1 x 1, so the record stays drawable.
    return -1;
  }
  Mem_Free(rec->pixelBuffer);
  rec->pixelBuffer = rec->pixels = px;
  px[0] = 0;
  FixTransparentColor(rec);
  Cg_FreeTonedPixels(rec);
  StampLoadTime();
  return 0;
}

int Cg_LoadImage(CgRecord* rec, const char* name, const char* commandName) {
  if (!name || !name[0]) return Cg_MakeEmpty(rec);
  return Cg_LoadImageFile(rec, name, commandName);
}

bool Cg_IsImageType(int32_t type) {
  switch (type) {
    case CG_TYPE_BMP: case CG_TYPE_PNG: case CG_TYPE_JPEG: case CG_TYPE_GIF:
    case CG_TYPE_PSD: case CG_TYPE_ZCG: case CG_TYPE_EMOTE: case CG_TYPE_WEBP:
      return true;
  }
  return false;
}

int Cg_LoadImageFile(CgRecord* rec, const char* name, const char* commandName) {
  if (!rec || !name) return -1;
  const CgImageLoader& L = g_cgImageLoader;
  if (!L.resolve || !L.read || !L.decode) {
    // Without a locator no file can be read; say so rather than show nothing.
    Err_ReportFmt(ERR_FILE_NOT_READ, 1, name);
    return -1;
  }
  int32_t type = CG_TYPE_NONE;
  int found = L.resolve(name, &type);
  if (found < 0) return -1;
  if (found == 0) return Cg_MakeEmpty(rec);  // a missing image is no error

  rec->hasAlpha = 0;
  if (!Cg_IsImageType(type)) {
    Err_ReportAtLineFmt(ERR_NOT_AN_IMAGE, 1, commandName ? commandName : "", name);
    return -1;
  }
  void* file = nullptr;
  int read;
  {
    AppLockGuard lock(LOCK_RESOURCE);
    read = L.read(rec, name, type, &file);
  }
  if (read != 0) return 1;
  if (file && L.decode(rec, name, type, file) != 0) {
    // The decoder has told the user what was wrong: a box, or a fatal report
    // that ends the game by itself. A damaged image is no reason to stop the
    // game, so the load counts as done, and the object shows nothing rather
    // than part of the image or the picture it was meant to replace.
    // E-mote data that made no player leaves no player mark either.
    if (rec->textureKind == 2 && !rec->emotePlayer) rec->textureKind = 0;
    return Cg_MakeEmpty(rec);
  }

  rec->loadedWidth = rec->width;
  rec->loadedHeight = rec->height;
  Cg_FreeTonedPixels(rec);
  StampLoadTime();
  return 0;
}
