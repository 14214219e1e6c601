#define ZT_AV_LOADER
#include "platform/library/plat_av.h"

#include <mutex>

#include "platform/library/plat_library.h"

PlatAvApi g_av;

namespace {

// The run-time names of the libraries the headers were written for.
#define ZT_AV_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)
// The libraries in the order they need each other, as the X-macro names them.
enum AvLibrary { avutil, swresample, swscale, avcodec, avformat, AV_LIBRARY_COUNT };
const char* const AV_NAMES[AV_LIBRARY_COUNT] = {
    ZT_AV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), ZT_AV_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    ZT_AV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), ZT_AV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    ZT_AV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};

bool s_loaded = false;

bool LoadAll() {
  void* l[AV_LIBRARY_COUNT];
  if (!Plat_OpenLibraries(AV_NAMES, l, AV_LIBRARY_COUNT)) return false;
  PlatAvApi api{};
  bool all = true;
#define ZT_AV_RESOLVE(lib, name) api.name = reinterpret_cast<decltype(api.name)>(Plat_LibrarySymbol(l[lib], #name, &all));
  ZT_AV_FUNCTIONS(ZT_AV_RESOLVE)
#undef ZT_AV_RESOLVE
  if (!all) return false;
  g_av = api;
  return true;
}

}  // namespace

bool Plat_AvLoad() {
  static std::once_flag once;
  std::call_once(once, [] { s_loaded = LoadAll(); });
  return s_loaded;
}
