/*
 * Binds the Theora decoder's functions at run time, once per process, and remembers whether that
 * worked; built without Theora, loading simply reports false.
 */
#define ZT_THEORA_LOADER
#include "platform/library/plat_theora.h"

#if ZT_HAVE_THEORA

#include <mutex>

#include "platform/library/plat_library.h"

PlatTheoraApi g_theora;

namespace {

bool s_loaded = false;

enum TheoraLibrary { theoradec, THEORA_LIBRARY_COUNT };
const char* const THEORA_NAMES[THEORA_LIBRARY_COUNT] = {"libtheoradec.so.1"};

bool LoadAll() {
  void* l[THEORA_LIBRARY_COUNT];
  if (!Plat_OpenLibraries(THEORA_NAMES, l, THEORA_LIBRARY_COUNT)) return false;
  PlatTheoraApi api{};
  bool all = true;
#define ZT_THEORA_RESOLVE(lib, name) \
  api.name = reinterpret_cast<decltype(api.name)>(Plat_LibrarySymbol(l[lib], #name, &all));
  ZT_THEORA_FUNCTIONS(ZT_THEORA_RESOLVE)
#undef ZT_THEORA_RESOLVE
  if (!all) return false;
  // Published only when every symbol resolved, so g_theora is never half filled; call_once makes
  // other threads wait until this is done.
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
