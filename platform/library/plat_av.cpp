#define ZT_AV_LOADER
#include "platform/library/plat_av.h"

#include <dlfcn.h>

#include <mutex>

PlatAvApi g_av;

namespace {

// The run-time names of the libraries the headers were written for.
#define ZT_AV_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)
const char* const AVUTIL_NAME = ZT_AV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR);
const char* const SWRESAMPLE_NAME = ZT_AV_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR);
const char* const SWSCALE_NAME = ZT_AV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR);
const char* const AVCODEC_NAME = ZT_AV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR);
const char* const AVFORMAT_NAME = ZT_AV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR);

struct Libraries {
  void* avutil;
  void* swresample;
  void* swscale;
  void* avcodec;
  void* avformat;
};

bool s_loaded = false;

bool LoadAll() {
  // Kept for the life of the process: decoders and contexts made through
  // them may outlive any one caller.
  Libraries l{};
  if (!(l.avutil = dlopen(AVUTIL_NAME, RTLD_NOW | RTLD_LOCAL)) ||
      !(l.swresample = dlopen(SWRESAMPLE_NAME, RTLD_NOW | RTLD_LOCAL)) ||
      !(l.swscale = dlopen(SWSCALE_NAME, RTLD_NOW | RTLD_LOCAL)) ||
      !(l.avcodec = dlopen(AVCODEC_NAME, RTLD_NOW | RTLD_LOCAL)) ||
      !(l.avformat = dlopen(AVFORMAT_NAME, RTLD_NOW | RTLD_LOCAL)))
    return false;
  PlatAvApi api{};
  bool all = true;
#define ZT_AV_RESOLVE(lib, name)                                                      \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(l.lib, #name));              \
  all = all && api.name != nullptr;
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
