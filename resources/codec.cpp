/*
 * Connects the global codec pointers to entries of libraries loaded at run time and wraps the zlib
 * and Snappy calls in small helpers that test the pointer first. Each bind function drops its old
 * handle, nulls its pointers, loads the library and fills the slots through BindEntry, so binding
 * again starts from a clean state. The static handles own the libraries, and a pointer may be
 * called only while its handle is held. No lock guards this state, so binding and unloading must
 * not overlap with calls through the pointers.
 */
#include "resources/codec.h"

#include "core/err.h"
#include "platform/library/plat_library.h"

ZtZlbUncompressFn g_zlibUncompress = nullptr;
ZtZlbCompress2Fn g_zlibCompress2 = nullptr;

ZtPngPreloadFn g_pngPreload = nullptr;
ZtPngLoadFn g_pngLoad = nullptr;
ZtPngEndFn g_pngEnd = nullptr;
ZtPngSaveFn g_pngSave = nullptr;

ZtSnpCompressedLengthFn g_snpCompressedLength = nullptr;
ZtSnpCompressFn g_snpCompress = nullptr;
ZtSnpUncompressedLengthFn g_snpUncompressedLength = nullptr;
ZtSnpUncompressFn g_snpUncompress = nullptr;

// Follows the load of the library alone: it can be 1 while one of the pointers below is null, so
// test the pointer as well before a call.
uint8_t g_webpAvailable = 0;
ZtWbpVersionFn g_webpVersion = nullptr;
ZtWbpGetSizeFn g_webpGetSize = nullptr;
ZtWbpDecodeFn g_webpDecode = nullptr;
ZtWbpEncodeFn g_webpEncode = nullptr;

static PlatLibrary* s_zlibLib = nullptr;
static PlatLibrary* s_pngLib = nullptr;
static PlatLibrary* s_snpLib = nullptr;
static PlatLibrary* s_webpLib = nullptr;

// Box texts, Shift-JIS. "<library> エラーです。\r\n\r\nエラー番号 = %d\r\n\r\n%s"
// takes the system's error code and its text; "<entry> が見つかりません。"
// names a missing entry.
#define SJIS_ERROR_DESU "\x83\x47\x83\x89\x81\x5b\x82\xc5\x82\xb7\x81\x42"
#define SJIS_ERROR_NUMBER "\x83\x47\x83\x89\x81\x5b\x94\xd4\x8d\x86"
#define SJIS_NOT_FOUND "\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42"
#define LOAD_ERROR_BOX(lib) lib " " SJIS_ERROR_DESU "\r\n\r\n" SJIS_ERROR_NUMBER " = %d\r\n\r\n%s"
#define MISSING_BOX(entry) entry " " SJIS_NOT_FOUND

// The format must take an int and then a string, in that order. The error code is fetched right
// after the failed load, before another library call could replace it.
static PlatLibrary* LoadOrReport(const char* name, const char* boxFormat) {
  PlatLibrary* lib = Plat_LoadLibrary(name);
  if (!lib) {
    int code = Plat_LibraryLastError();
    Err_ShowBox("", boxFormat, code, Plat_LibraryErrorText(code));
  }
  return lib;
}

// Looks one entry up (by name when `name` is given, else by ordinal); a
// missing one shows its box once and leaves the slot null.
template <typename Fn>
static void BindEntry(Fn* slot, PlatLibrary* lib, int ordinal, const char* name, const char* missingBox) {
  // A given name wins and the ordinal is ignored, which is why the Snappy binds can pass 0.
  void* proc = name ? Plat_GetProcByName(lib, name) : Plat_GetProcByOrdinal(lib, ordinal);
  *slot = reinterpret_cast<Fn>(proc);
  // A null box text marks an entry whose absence is left to the callers to notice.
  if (!proc && missingBox) Err_ShowBox("", "%s", missingBox);
}

// Takes the handle by address so that it ends up null and a second release does nothing. Pointers
// into the library are not touched here: the caller has to null them itself.
static void Release(PlatLibrary** lib) {
  if (*lib) Plat_FreeLibrary(*lib);
  *lib = nullptr;
}

int Codec_BindZlib() {
  Release(&s_zlibLib);
  g_zlibUncompress = nullptr;
  g_zlibCompress2 = nullptr;
  s_zlibLib = LoadOrReport("ZTZLB.DLL", LOAD_ERROR_BOX("ZTZLB.DLL"));
  // The pointers were nulled before the load, so leaving here keeps none from an earlier bind.
  if (!s_zlibLib) return 0;
  // The first entry's box carries the name the library has always shown.
  BindEntry(&g_zlibUncompress, s_zlibLib, ZTZLB_ORD_UNCOMPRESS, nullptr, MISSING_BOX("ZTZLB_PRELOAD"));
  BindEntry(&g_zlibCompress2, s_zlibLib, ZTZLB_ORD_COMPRESS, nullptr, MISSING_BOX("ZTZLB_COMPRESS"));
  // Reached even when an entry was missing, so 1 does not promise that both pointers are set.
  return 1;
}

int Codec_BindPng() {
  Release(&s_pngLib);
  g_pngPreload = nullptr;
  g_pngLoad = nullptr;
  g_pngEnd = nullptr;
  g_pngSave = nullptr;
  s_pngLib = LoadOrReport("ZTPNG.DLL", LOAD_ERROR_BOX("ZTPNG.DLL"));
  if (!s_pngLib) return 0;
  BindEntry(&g_pngPreload, s_pngLib, ZTPNG_ORD_PRELOAD, nullptr, MISSING_BOX("ZTPNG_PRELOAD"));
  BindEntry(&g_pngLoad, s_pngLib, ZTPNG_ORD_LOAD, nullptr, MISSING_BOX("ZTPNG_LOAD"));
  BindEntry(&g_pngEnd, s_pngLib, ZTPNG_ORD_END, nullptr, MISSING_BOX("ZTPNG_END"));
  // The writer is used only by image saves, which test the slot themselves.
  BindEntry(&g_pngSave, s_pngLib, ZTPNG_ORD_SAVE, nullptr, nullptr);
  return 1;
}

int Codec_BindSnappy() {
  Release(&s_snpLib);
  g_snpCompressedLength = nullptr;
  g_snpCompress = nullptr;
  g_snpUncompressedLength = nullptr;
  g_snpUncompress = nullptr;
  s_snpLib = LoadOrReport("ZTSNP.DLL", LOAD_ERROR_BOX("ZTSNP.DLL"));
  if (!s_snpLib) return 0;
  BindEntry(&g_snpCompressedLength, s_snpLib, 0, ZTSNP_NAME_COMPRESSED_LENGTH,
            MISSING_BOX(ZTSNP_NAME_COMPRESSED_LENGTH));
  BindEntry(&g_snpCompress, s_snpLib, 0, ZTSNP_NAME_COMPRESS, MISSING_BOX(ZTSNP_NAME_COMPRESS));
  BindEntry(&g_snpUncompressedLength, s_snpLib, 0, ZTSNP_NAME_UNCOMPRESSED_LENGTH,
            MISSING_BOX(ZTSNP_NAME_UNCOMPRESSED_LENGTH));
  BindEntry(&g_snpUncompress, s_snpLib, 0, ZTSNP_NAME_UNCOMPRESS, MISSING_BOX(ZTSNP_NAME_UNCOMPRESS));
  return 1;
}

// Tells of the library only; a single Snappy entry may still be null.
bool Codec_SnappyLoaded() { return s_snpLib != nullptr; }

int Webp_Bind() {
  // Clears the handle, the flag and the pointers first, so a failed load below leaves WebP marked
  // unavailable.
  Webp_Unbind();
  s_webpLib = Plat_LoadLibrary("ZTWBP.DLL");
  if (!s_webpLib) return 0;
  BindEntry(&g_webpVersion, s_webpLib, ZTWBP_ORD_VERSION, nullptr, nullptr);
  BindEntry(&g_webpGetSize, s_webpLib, ZTWBP_ORD_GET_SIZE, nullptr, nullptr);
  BindEntry(&g_webpDecode, s_webpLib, ZTWBP_ORD_DECODE, nullptr, nullptr);
  BindEntry(&g_webpEncode, s_webpLib, ZTWBP_ORD_ENCODE, nullptr, nullptr);
  g_webpAvailable = 1;
  return 0;
}

void Webp_Unbind() {
  Release(&s_webpLib);
  g_webpAvailable = 0;
  g_webpVersion = nullptr;
  g_webpGetSize = nullptr;
  g_webpDecode = nullptr;
  g_webpEncode = nullptr;
}

void Codec_UnloadStartupLibraries() {
  Release(&s_snpLib);
  g_snpCompressedLength = nullptr;
  g_snpCompress = nullptr;
  g_snpUncompressedLength = nullptr;
  g_snpUncompress = nullptr;
  Release(&s_pngLib);
  g_pngPreload = nullptr;
  g_pngLoad = nullptr;
  g_pngEnd = nullptr;
  g_pngSave = nullptr;
  Release(&s_zlibLib);
  g_zlibUncompress = nullptr;
  g_zlibCompress2 = nullptr;
}

int Codec_InflateExact(void* dst, uint32_t size, const void* src, uint32_t srcLen) {
  if (!g_zlibUncompress) return CODEC_UNBOUND;
  uint32_t written = size;
  int status = g_zlibUncompress(dst, &written, src, srcLen);
  // The length goes in as capacity and comes back as bytes produced. With size 100 and a stream of
  // 60 bytes, the library reports success with written = 60, which becomes a data error here.
  if (status == ZTZLB_OK && written != size) return ZTZLB_DATA_ERROR;
  return status;
}

int Codec_InflateHead(void* dst, uint32_t size, const void* src, uint32_t srcLen) {
  if (!g_zlibUncompress) return CODEC_UNBOUND;
  uint32_t written = size;
  // A destination shorter than the stream is filled and answered with a
  // buffer error: that is the head asked for.
  int status = g_zlibUncompress(dst, &written, src, srcLen);
  // For size 16, a stream of 1000 bytes gives a buffer error with written = 16 and counts as
  // success. A stream of 10 bytes ends normally with written = 10 and becomes a data error.
  if ((status == ZTZLB_OK || status == ZTZLB_BUF_ERROR) && written == size) return 0;
  return status == ZTZLB_OK ? ZTZLB_DATA_ERROR : status;
}

int Codec_Deflate(void* dst, uint32_t* dstLen, const void* src, uint32_t srcLen, int level) {
  if (!g_zlibCompress2) return CODEC_UNBOUND;
  return g_zlibCompress2(dst, dstLen, src, srcLen, level);
}

// The Snappy entry takes the source before the destination, the reverse of this helper's own
// order.
int Codec_SnpUncompressExact(void* dst, uint32_t size, const void* src, uint32_t srcLen) {
  if (!g_snpUncompress) return CODEC_UNBOUND;
  uint32_t written = size;
  int status = g_snpUncompress(src, srcLen, dst, &written);
  // A block of 48 bytes asked for as 64 decompresses without error, yet returns 1 because the
  // destination is only partly filled.
  if (status == 0 && written != size) return 1;
  return status;
}

int Codec_SnpCompress(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen) {
  if (!g_snpCompress) return CODEC_UNBOUND;
  return g_snpCompress(src, srcLen, dst, dstLen);
}

uint32_t Codec_SnpCompressedLength(uint32_t srcLen) {
  return g_snpCompressedLength ? g_snpCompressedLength(srcLen) : 0;
}

// The save entry is left out on purpose: images can be read without it.
bool Codec_PngReadable() { return g_pngPreload && g_pngLoad && g_pngEnd; }
