#define ZT_SDL_LOADER
#include "platform/sdl/plat_sdl_api.h"

#include <dlfcn.h>

#include <mutex>

PlatSdlApi g_sdl;

namespace {

struct Libraries {
  void* sdl;
  void* x11;
  void* xext;
};

bool s_loaded = false;

bool LoadAll() {
  // Kept for the life of the process: SDL's windows, devices and threads
  // live until the program ends. The run-time names of the libraries the
  // headers were written for.
  Libraries l{};
  if (!(l.x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) ||
      !(l.xext = dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL)) ||
      !(l.sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL)))
    return false;
  PlatSdlApi api{};
  bool all = true;
#define ZT_SDL_RESOLVE(lib, name)                                                     \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(l.lib, #name));              \
  all = all && api.name != nullptr;
  ZT_SDL_FUNCTIONS(ZT_SDL_RESOLVE)
#undef ZT_SDL_RESOLVE
  if (!all) return false;
  g_sdl = api;
  return true;
}

}  // namespace

bool SdlApi_Load() {
  static std::once_flag once;
  std::call_once(once, [] { s_loaded = LoadAll(); });
  return s_loaded;
}
