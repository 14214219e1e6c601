#define ZT_GTK_LOADER
#include "platform/sdl/plat_gtk_api.h"

#include "platform/font/plat_font.h"
#include "platform/library/plat_library.h"
#include "platform/plat_backend.h"

#include <mutex>

PlatGtkApi g_gtk;

namespace {

// The run-time names of the libraries the GTK 3 headers were written for,
// each after those it needs, as the X-macro names them.
enum GtkLibrary { glib, gobject, pixbuf, cairo, pango, pangocairo, gdk, gtk, GTK_LIBRARY_COUNT };
const char* const GTK_NAMES[GTK_LIBRARY_COUNT] = {
    "libglib-2.0.so.0", "libgobject-2.0.so.0",    "libgdk_pixbuf-2.0.so.0", "libcairo.so.2",
    "libpango-1.0.so.0", "libpangocairo-1.0.so.0", "libgdk-3.so.0",          "libgtk-3.so.0"};

bool s_loaded = false;

bool LoadAll() {
  // GTK's types, its display connection and the widgets made through it
  // outlive any one dialog.
  void* l[GTK_LIBRARY_COUNT];
  if (!Plat_OpenLibraries(GTK_NAMES, l, GTK_LIBRARY_COUNT)) return false;
  PlatGtkApi api{};
  bool all = true;
#define ZT_GTK_RESOLVE(lib, name) \
  api.name = reinterpret_cast<decltype(api.name)>(Plat_LibrarySymbol(l[lib], #name, &all));
  ZT_GTK_FUNCTIONS(ZT_GTK_RESOLVE)
#undef ZT_GTK_RESOLVE
  if (!all) return false;
  g_gtk = api;
  return true;
}

}  // namespace

bool GtkApi_Load() {
  static std::once_flag once;
  std::call_once(once, [] {
    s_loaded = LoadAll();
    // Its text goes through the same font configuration as the engine's.
    if (s_loaded) Plat_FontConfigurationShared();
  });
  return s_loaded;
}

bool Plat_SdlLoadDesktopLibraries() { return GtkApi_Load(); }
