#define ZT_GTK_LOADER
#include "platform/sdl/plat_gtk_api.h"

#include <dlfcn.h>

#include "platform/plat_backend.h"

#include <mutex>

PlatGtkApi g_gtk;

namespace {

// The run-time names of the libraries the GTK 3 headers were written for,
// each after those it needs.
struct Libraries {
  void* glib;
  void* gobject;
  void* pixbuf;
  void* cairo;
  void* pango;
  void* pangocairo;
  void* gdk;
  void* gtk;
};

bool s_loaded = false;

bool LoadAll() {
  // Kept for the life of the process: GTK's types, its display connection
  // and the widgets made through it outlive any one dialog.
  Libraries l{};
  if (!(l.glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL)) ||
      !(l.gobject = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_LOCAL)) ||
      !(l.pixbuf = dlopen("libgdk_pixbuf-2.0.so.0", RTLD_NOW | RTLD_LOCAL)) ||
      !(l.cairo = dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL)) ||
      !(l.pango = dlopen("libpango-1.0.so.0", RTLD_NOW | RTLD_LOCAL)) ||
      !(l.pangocairo = dlopen("libpangocairo-1.0.so.0", RTLD_NOW | RTLD_LOCAL)) ||
      !(l.gdk = dlopen("libgdk-3.so.0", RTLD_NOW | RTLD_LOCAL)) ||
      !(l.gtk = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL)))
    return false;
  PlatGtkApi api{};
  bool all = true;
#define ZT_GTK_RESOLVE(lib, name)                                                     \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(l.lib, #name));              \
  all = all && api.name != nullptr;
  ZT_GTK_FUNCTIONS(ZT_GTK_RESOLVE)
#undef ZT_GTK_RESOLVE
  if (!all) return false;
  g_gtk = api;
  return true;
}

}  // namespace

bool GtkApi_Load() {
  static std::once_flag once;
  std::call_once(once, [] { s_loaded = LoadAll(); });
  return s_loaded;
}

bool Plat_SdlLoadDesktopLibraries() { return GtkApi_Load(); }
