// The window requests of plat_window_ext.h on the real desktop. SDL covers
// the see-through level, kept-on-top, flashing and the focus; stacking below
// other windows and shapes need the X server itself, so on another desktop
// they do nothing; the notification-area icon is a GTK status icon, made
// only when an X desktop has a notification area to hold it.
#include "platform/sdl/plat_sdl_api.h"
#include "platform/sdl/plat_gtk_api.h"

#include <cstdio>
#include <map>
#include <vector>

#include "platform/window/plat_window_ext.h"
#include "platform/sdl/plat_gtk_dialog.h"

SDL_Window* SdlBackend_WindowOf(PlatWindow* w);

// The X connection and window of an SDL window; false on another desktop.
static bool XWindowOf(PlatWindow* w, Display** display, Window* window) {
  SDL_Window* s = SdlBackend_WindowOf(w);
  if (!s) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(s, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *window = info.info.x11.window;
  return true;
}

static void SdlSetOpacity(PlatWindow* w, int alpha) {
  if (SDL_Window* s = SdlBackend_WindowOf(w)) SDL_SetWindowOpacity(s, float(alpha) / 256.0f);
}

static void SdlSetZOrder(PlatWindow* w, int order, PlatWindow* after) {
  SDL_Window* s = SdlBackend_WindowOf(w);
  if (!s) return;
  SDL_SetWindowAlwaysOnTop(s, order == PLAT_Z_TOPMOST ? SDL_TRUE : SDL_FALSE);
  Display* d = nullptr;
  Window x = 0;
  if (order == PLAT_Z_TOPMOST || order == PLAT_Z_NOT_TOPMOST || !XWindowOf(w, &d, &x)) return;
  // Through the window manager where there is one (it stacks the frames),
  // without taking the focus.
  XWindowChanges c{};
  unsigned mask = CWStackMode;
  c.stack_mode = order == PLAT_Z_BOTTOM ? Below : Above;
  Display* d2 = nullptr;
  Window sibling = 0;
  if (order == PLAT_Z_AFTER) {
    if (!after || !XWindowOf(after, &d2, &sibling) || sibling == x) return;
    c.sibling = sibling;
    c.stack_mode = Below;
    mask |= CWSibling;
  }
  XReconfigureWMWindow(d, x, DefaultScreen(d), mask, &c);
  XFlush(d);
}

static void SdlFlash(PlatWindow* w, uint32_t count, uint32_t) {
  if (SDL_Window* s = SdlBackend_WindowOf(w))
    SDL_FlashWindow(s, count == 0 ? SDL_FLASH_UNTIL_FOCUSED : SDL_FLASH_BRIEFLY);
}

static void SdlSetForeground(PlatWindow* w) {
  if (SDL_Window* s = SdlBackend_WindowOf(w)) SDL_RaiseWindow(s);
}

static bool SdlSetShape(PlatWindow* w, const PlatRect* rects, int count) {
  Display* d = nullptr;
  Window x = 0;
  int eventBase = 0, errorBase = 0;
  if (!XWindowOf(w, &d, &x) || !XShapeQueryExtension(d, &eventBase, &errorBase)) return false;
  if (!rects) {
    XShapeCombineMask(d, x, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    std::vector<XRectangle> xr(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
      xr[size_t(i)] = XRectangle{short(rects[i].x), short(rects[i].y), (unsigned short)(rects[i].width),
                                 (unsigned short)(rects[i].height)};
    XShapeCombineRectangles(d, x, ShapeBounding, 0, 0, xr.data(), count, ShapeSet, YXBanded);
  }
  XFlush(d);
  return true;
}

// ---- notification-area icon ----

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct TrayIcon {
  GtkStatusIcon* icon;
  PlatWindow* owner;
  uint32_t message;
};
static std::map<uint32_t, TrayIcon> s_icons;

// An X desktop has a notification area when a program owns its selection.
static bool DesktopHasTray(PlatWindow* owner) {
  Display* d = nullptr;
  Window x = 0;
  if (!owner || !XWindowOf(owner, &d, &x)) return false;
  char name[64];
  snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(d));
  return XGetSelectionOwner(d, XInternAtom(d, name, False)) != None;
}

static void Post(uint32_t id, intptr_t mouse) {
  auto it = s_icons.find(id);
  if (it != s_icons.end()) Plat_PostMessage(it->second.owner, it->second.message, id, mouse);
}

static void OnActivate(GtkStatusIcon*, gpointer id) { Post(uint32_t(uintptr_t(id)), PLAT_WM_LBUTTONDOWN); }
static void OnPopup(GtkStatusIcon*, guint, guint, gpointer id) { Post(uint32_t(uintptr_t(id)), PLAT_WM_RBUTTONUP); }
static gboolean OnPress(GtkStatusIcon*, GdkEventButton* e, gpointer id) {
  if (e->type == GDK_2BUTTON_PRESS && e->button == 1) Post(uint32_t(uintptr_t(id)), 0x0203);
  return FALSE;
}

static bool SdlTrayShow(PlatWindow* owner, uint32_t id, uint32_t message, const uint8_t* bgra, int width, int height,
                        const char* tipUtf8) {
  if (!DesktopHasTray(owner) || !GtkDlg_Init()) return false;
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  if (!pb) return false;
  guchar* dst = gdk_pixbuf_get_pixels(pb);
  int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const uint8_t* s = bgra + (size_t(y) * size_t(width) + size_t(x)) * 4;
      guchar* p = dst + y * stride + x * 4;
      p[0] = s[2];
      p[1] = s[1];
      p[2] = s[0];
      p[3] = 255;
    }
  auto it = s_icons.find(id);
  if (it == s_icons.end()) {
    GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pb);
    gpointer key = reinterpret_cast<gpointer>(uintptr_t(id));
    g_signal_connect(icon, "activate", G_CALLBACK(OnActivate), key);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(OnPopup), key);
    g_signal_connect(icon, "button-press-event", G_CALLBACK(OnPress), key);
    it = s_icons.emplace(id, TrayIcon{icon, owner, message}).first;
  } else {
    gtk_status_icon_set_from_pixbuf(it->second.icon, pb);
    it->second.owner = owner;
    it->second.message = message;
  }
  g_object_unref(pb);
  gtk_status_icon_set_tooltip_text(it->second.icon, tipUtf8);
  gtk_status_icon_set_visible(it->second.icon, TRUE);
  return true;
}

static void SdlTrayRemove(uint32_t id) {
  auto it = s_icons.find(id);
  if (it == s_icons.end()) return;
  gtk_status_icon_set_visible(it->second.icon, FALSE);
  g_object_unref(it->second.icon);
  s_icons.erase(it);
}

#pragma GCC diagnostic pop

// Clicks on a status icon arrive through GTK's own events.
void SdlWindowExt_Pump() {
  if (s_icons.empty()) return;
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void SdlWindowExt_Shutdown() {
  while (!s_icons.empty()) SdlTrayRemove(s_icons.begin()->first);
}

static const PlatWindowExtOps SDL_WINDOW_EXT = {
    SdlSetOpacity, SdlSetZOrder, SdlFlash,    SdlSetForeground,
    nullptr /* the client and the frame extents */,  SdlSetShape,  SdlTrayShow, SdlTrayRemove,
};

const PlatWindowExtOps* Plat_SdlWindowExtOps() { return &SDL_WINDOW_EXT; }
