#define ZT_SDL_LOADER
#include "platform/sdl/plat_sdl_api.h"

#include <mutex>

#include "platform/library/plat_library.h"

PlatSdlApi g_sdl;

namespace {

// The run-time names of the libraries the headers were written for, each
// after those it needs, as the X-macro names them.
enum SdlLibrary { x11, xext, sdl, SDL_LIBRARY_COUNT };
const char* const SDL_NAMES[SDL_LIBRARY_COUNT] = {"libX11.so.6", "libXext.so.6", "libSDL2-2.0.so.0"};

bool s_loaded = false;

bool LoadAll() {
  // SDL's windows, devices and threads live until the program ends.
  void* l[SDL_LIBRARY_COUNT];
  if (!Plat_OpenLibraries(SDL_NAMES, l, SDL_LIBRARY_COUNT)) return false;
  PlatSdlApi api{};
  bool all = true;
#define ZT_SDL_RESOLVE(lib, name) \
  api.name = reinterpret_cast<decltype(api.name)>(Plat_LibrarySymbol(l[lib], #name, &all));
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
