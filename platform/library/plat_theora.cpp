#define ZT_THEORA_LOADER
#include "platform/library/plat_theora.h"

#if ZT_HAVE_THEORA

#include <dlfcn.h>

#include <mutex>

PlatTheoraApi g_theora;

namespace {

bool s_loaded = false;

bool LoadAll() {
  // Kept for the life of the process, as decoders made through it may be.
  void* theoradec = dlopen("libtheoradec.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!theoradec) return false;
  PlatTheoraApi api{};
  bool all = true;
#define ZT_THEORA_RESOLVE(lib, name)                                                  \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib, #name));                \
  all = all && api.name != nullptr;
  ZT_THEORA_FUNCTIONS(ZT_THEORA_RESOLVE)
#undef ZT_THEORA_RESOLVE
  if (!all) return false;
  g_theora = api;
  return true;
}

}  // namespace

bool Plat_TheoraLoad() {
  static std::once_flag once;
  std::call_once(once, [] { s_loaded = LoadAll(); });
  return s_loaded;
}
#else
bool Plat_TheoraLoad() { return false; }
#endif
