// Menus of the SDL backend: pop-up menus are GTK menus (their own windows
// on the desktop, so they need no bar and may reach past the game window;
// GTK gives them keyboard control, submenus, check marks and Japanese text),
// and the bar's picture is drawn with Pango into pixels the backend shows
// above the client area.
#include "platform/sdl/plat_gtk_menu.h"

#include "platform/sdl/plat_gtk_api.h"

#include "platform/plat_backend.h"
#include "platform/process/plat_process.h"
#include "platform/window/plat_window.h"
#include "platform/text/plat_text.h"
#include "platform/sdl/plat_gtk_dialog.h"

namespace {

struct TrackState {
  uint32_t id = 0;
  int move = 0;
  bool done = false;
  GtkWidget* top = nullptr;
};

std::string Label(const PlatMenuTree& t) { return Plat_MnemonicToGtk(Plat_SjisToUtf8(t.textSjis).c_str()); }

void OnActivate(GtkMenuItem* item, gpointer data) {
  auto* st = static_cast<TrackState*>(data);
  st->id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "zt-id"));
}

// GTK deactivates the menu before it activates the item chosen: the wait
// ends once both have run.
gboolean EndSoon(gpointer data) {
  static_cast<TrackState*>(data)->done = true;
  return G_SOURCE_REMOVE;
}
void OnDeactivate(GtkMenuShell*, gpointer data) { g_idle_add(EndSoon, data); }

// Left and right on the top menu of a bar walk to the neighbouring menu.
void OnMoveCurrent(GtkMenuShell* shell, GtkMenuDirectionType dir, gpointer data) {
  auto* st = static_cast<TrackState*>(data);
  GtkWidget* sel = gtk_menu_shell_get_selected_item(shell);
  bool opensSubmenu = sel && GTK_IS_MENU_ITEM(sel) && gtk_menu_item_get_submenu(GTK_MENU_ITEM(sel));
  if (dir == GTK_MENU_DIR_PARENT) st->move = -1;
  else if (dir == GTK_MENU_DIR_CHILD && !opensSubmenu) st->move = 1;
  else return;
  gtk_menu_shell_deactivate(shell);
}

GtkWidget* BuildMenu(const std::vector<PlatMenuTree>& items, TrackState* st) {
  GtkWidget* menu = gtk_menu_new();
  for (const PlatMenuTree& t : items) {
    GtkWidget* mi;
    if (t.type == PLAT_MFT_SEPARATOR) {
      mi = gtk_separator_menu_item_new();
    } else {
      std::string label = Label(t);
      if (t.state & PLAT_MFS_CHECKED) {
        mi = gtk_check_menu_item_new_with_mnemonic(label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mi), TRUE);
      } else {
        mi = gtk_menu_item_new_with_mnemonic(label.c_str());
      }
      if (t.hasSubmenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(mi), BuildMenu(t.items, st));
      } else {
        g_object_set_data(G_OBJECT(mi), "zt-id", GUINT_TO_POINTER(t.id));
        g_signal_connect(mi, "activate", G_CALLBACK(OnActivate), st);
      }
      if ((t.state & PLAT_MFS_GRAYED) == PLAT_MFS_GRAYED) gtk_widget_set_sensitive(mi, FALSE);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
  }
  gtk_widget_show_all(menu);
  return menu;
}

struct Place {
  int x, y;
};
void PlaceMenu(GtkMenu*, gint* x, gint* y, gboolean* pushIn, gpointer data) {
  auto* p = static_cast<Place*>(data);
  *x = p->x;
  *y = p->y;
  *pushIn = TRUE;
}

// The grab a menu needs cannot be had while a button that went down in
// another window is still held (that window holds the pointer then).
void WaitForButtonsUp() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  const GdkModifierType buttons =
      GdkModifierType(GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK);
  for (int i = 0; i < 500 && !Plat_TerminationSeen(); i++) {
    GdkModifierType mask = GdkModifierType(0);
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
    if (!(mask & buttons)) return;
    g_usleep(10000);
  }
}

}  // namespace

uint32_t GtkMenu_Track(const PlatMenuTree* menu, int rootX, int rootY, bool fromKeyboard, int* move) {
  if (move) *move = 0;
  if (!menu || menu->items.empty() || !GtkDlg_Init()) return 0;
  WaitForButtonsUp();
  TrackState st;
  GtkWidget* top = BuildMenu(menu->items, &st);
  st.top = top;
  g_object_ref_sink(top);
  g_signal_connect(top, "deactivate", G_CALLBACK(OnDeactivate), &st);
  if (move) g_signal_connect(top, "move-current", G_CALLBACK(OnMoveCurrent), &st);
  Place place{rootX, rootY};
  // A grab refused at the first try (the window manager still busy with the
  // click) is asked for again a few times.
  bool shown = false;
  for (int attempt = 0; attempt < 20 && !shown && !Plat_TerminationSeen(); attempt++) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Placed at a desktop point of our choosing: the newer calls want a
    // GTK window to anchor to, and the game window is not one.
    gtk_menu_popup(GTK_MENU(top), nullptr, nullptr, PlaceMenu, &place, 0, GDK_CURRENT_TIME);
#pragma GCC diagnostic pop
    while (gtk_events_pending()) gtk_main_iteration();
    shown = gtk_widget_get_mapped(top);
    if (!shown) g_usleep(25000);
  }
  if (shown) {
    if (fromKeyboard) gtk_menu_shell_select_first(GTK_MENU_SHELL(top), TRUE);
    st.done = false;
    while (!st.done) {
      // A termination signal closes the menu with nothing chosen.
      // The game's windows keep their messages while the menu is open.
      if (Plat_ModalPump()) {
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(top));
        st.id = 0;
        st.move = 0;
        while (gtk_events_pending()) gtk_main_iteration();
        break;
      }
      g_main_context_iteration(nullptr, FALSE);
      if (!st.done) g_usleep(2000);
    }
  }
  gtk_widget_destroy(top);
  g_object_unref(top);
  while (gtk_events_pending()) gtk_main_iteration();
  if (move) *move = shown ? st.move : 0;
  if (st.move) return 0;
  return shown ? st.id : 0;
}

bool GtkMenu_DrawBar(const PlatMenuTree* bar, int width, int height, int hot, std::vector<uint8_t>* pixels,
                     std::vector<GtkMenuBarSpan>* spans) {
  spans->clear();
  // The bar is drawn with GTK's text libraries, loaded at the first bar.
  if (width <= 0 || height <= 0 || !GtkApi_Load()) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
  cairo_rectangle(cr, 0, height - 1, width, 1);
  cairo_fill(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans 9");
  pango_layout_set_font_description(layout, font);
  int x = 2;
  for (size_t i = 0; i < bar->items.size(); i++) {
    const PlatMenuTree& t = bar->items[i];
    if (t.type == PLAT_MFT_SEPARATOR) {
      spans->push_back({x, x + 6});
      x += 6;
      continue;
    }
    // "_" marks the mnemonic in GTK's form; the bar underlines it.
    std::string label = Label(t);
    PangoAttrList* attrs = nullptr;
    char* plain = nullptr;
    char* markup = g_markup_escape_text(label.c_str(), -1);
    pango_parse_markup(markup, -1, '_', &attrs, &plain, nullptr, nullptr);
    g_free(markup);
    pango_layout_set_text(layout, plain ? plain : label.c_str(), -1);
    pango_layout_set_attributes(layout, attrs);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    const int w = tw + 14;
    if (int(i) == hot) {
      cairo_set_source_rgb(cr, 0.60, 0.75, 0.95);
      cairo_rectangle(cr, x, 1, w, height - 3);
      cairo_fill(cr);
    }
    const bool greyed = (t.state & PLAT_MFS_GRAYED) == PLAT_MFS_GRAYED;
    if (greyed) cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    else cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, x + 7, (height - th) / 2);
    pango_cairo_show_layout(cr, layout);
    spans->push_back({x, x + w});
    x += w;
    if (attrs) pango_attr_list_unref(attrs);
    g_free(plain);
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  pixels->resize(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; y++) {
    const uint8_t* row = data + size_t(y) * size_t(stride);
    uint8_t* out = pixels->data() + size_t(y) * size_t(width) * 4;
    for (int px = 0; px < width; px++) {
      out[px * 4 + 0] = row[px * 4 + 0];
      out[px * 4 + 1] = row[px * 4 + 1];
      out[px * 4 + 2] = row[px * 4 + 2];
      out[px * 4 + 3] = 255;
    }
  }
  cairo_surface_destroy(surface);
  return true;
}
