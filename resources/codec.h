// The engine's side of the codec libraries: one function pointer per
// operation, bound by start-up and cleared when shutdown unloads the
// libraries; null when the library or the entry is missing. Callers either
// test the pointer or go through the Codec_ helpers, which do.
#pragma once
#include <cstdint>

#include "platform/libs/codec_abi.h"

extern ZtZlbUncompressFn g_zlibUncompress;
extern ZtZlbCompress2Fn g_zlibCompress2;

extern ZtPngPreloadFn g_pngPreload;
extern ZtPngLoadFn g_pngLoad;
extern ZtPngEndFn g_pngEnd;
extern ZtPngSaveFn g_pngSave;

extern ZtSnpCompressedLengthFn g_snpCompressedLength;
extern ZtSnpCompressFn g_snpCompress;
extern ZtSnpUncompressedLengthFn g_snpUncompressedLength;
extern ZtSnpUncompressFn g_snpUncompress;

extern uint8_t g_webpAvailable;
extern ZtWbpVersionFn g_webpVersion;
extern ZtWbpGetSizeFn g_webpGetSize;
extern ZtWbpDecodeFn g_webpDecode;
extern ZtWbpEncodeFn g_webpEncode;

// Start-up: each binds one library and shows the boxes for a library that
// cannot be loaded and for each missing entry; start-up goes on in every
// case. The result is 1 when the library was loaded, else 0.
int Codec_BindZlib();
int Codec_BindPng();
int Codec_BindSnappy();
bool Codec_SnappyLoaded();
// Binds ZTWBP.DLL silently; sets g_webpAvailable when it loads. Returns 0.
int Webp_Bind();

// Shutdown: unload ZTSNP.DLL, ZTPNG.DLL and ZTZLB.DLL (in that order), and
// the WebP library, clearing their pointers.
void Codec_UnloadStartupLibraries();
void Webp_Unbind();

// Status of a helper whose entry is not bound (distinct from every library
// status, so no caller mistakes it for damaged data).
constexpr int CODEC_UNBOUND = -100;

// Decompresses a zlib stream into exactly `size` bytes: 0 only when the
// destination is filled completely; a stream that ends early is damaged
// data (-3); -5 when it holds more than `size`.
int Codec_InflateExact(void* dst, uint32_t size, const void* src, uint32_t srcLen);
// The first `size` bytes a zlib stream decompresses to, without the rest:
// 0 when the stream holds at least that many.
int Codec_InflateHead(void* dst, uint32_t size, const void* src, uint32_t srcLen);
// compress2 through the bound entry.
int Codec_Deflate(void* dst, uint32_t* dstLen, const void* src, uint32_t srcLen, int level);
// The Snappy forms: 0 only when the block holds exactly `size` bytes.
int Codec_SnpUncompressExact(void* dst, uint32_t size, const void* src, uint32_t srcLen);
int Codec_SnpCompress(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen);
// 0 when unbound or when no 32-bit buffer can hold the result.
uint32_t Codec_SnpCompressedLength(uint32_t srcLen);
// Whether the three reading entries of the PNG library are bound.
bool Codec_PngReadable();
