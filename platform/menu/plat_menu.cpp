// The menu model and the headless front end. Menus are built by the engine
// on whichever thread runs its scripts; front ends only ever see copies, on
// the main thread.
#include "platform/menu/plat_menu.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/thread/plat_thread.h"
#include "platform/window/plat_window.h"

// The text is the item's own copy, but the submenu is only borrowed: it must stay alive while this
// menu is copied.
struct PlatMenuItem {
  uint32_t type;
  uint32_t state;
  uint32_t id;
  std::string text;
  PlatMenu* submenu;
};

struct PlatMenu {
  std::vector<PlatMenuItem> items;
};

static std::mutex s_lock;   // the ops, the headless bars and answers
// Only the pointer is kept, so the table must stay valid while it is set.
static const PlatMenuOps* s_ops = nullptr;
// Keys can outlive their windows: setting a bar prunes dead ones, and lookups check that the
// window is alive.
static std::map<PlatWindow*, PlatMenuTree> s_bars;   // headless bars
static std::deque<uint32_t> s_answers;
static bool s_haveLastPopup = false;
static PlatMenuTree s_lastPopup;
static int s_lastX = 0, s_lastY = 0;

PlatMenu* Plat_MenuCreate() { return new PlatMenu{}; }

bool Plat_MenuInsertItem(PlatMenu* m, int pos, const PlatMenuItemInfo* item) {
  if (!m || !item) return false;
  // A separator drops any text and submenu given with it. A null text becomes an empty string,
  // since std::string can't be built from null.
  PlatMenuItem it{item->type, item->state, item->id,
                  item->type == PLAT_MFT_SEPARATOR || !item->textSjis ? std::string() : std::string(item->textSjis),
                  item->type == PLAT_MFT_SEPARATOR ? nullptr : item->submenu};
  // In a menu of three items, position 1 inserts before the second, while 3, 9 and -1 all append.
  size_t at = pos < 0 || size_t(pos) > m->items.size() ? m->items.size() : size_t(pos);
  m->items.insert(m->items.begin() + long(at), std::move(it));
  return true;
}

void Plat_MenuDestroy(PlatMenu* m) { delete m; }

int Plat_MenuItemCount(const PlatMenu* m) { return m ? int(m->items.size()) : 0; }

// The text handed out points into the item itself, so an insertion, which may move the items, can
// invalidate it.
bool Plat_MenuGetItem(const PlatMenu* m, int pos, PlatMenuItemInfo* out) {
  if (!m || pos < 0 || size_t(pos) >= m->items.size()) return false;
  const PlatMenuItem& it = m->items[size_t(pos)];
  *out = {it.type, it.state, it.id, it.text.c_str(), it.submenu};
  return true;
}

PlatMenu* Plat_MenuSubMenu(const PlatMenu* m, int pos) {
  if (!m || pos < 0 || size_t(pos) >= m->items.size()) return nullptr;
  return m->items[size_t(pos)].submenu;
}

// The root's items are copied at depth 0 and the last ones at depth 127. A submenu below that
// keeps hasSubmenu set but has no items.
static void CopyItems(const PlatMenu* m, std::vector<PlatMenuTree>* out, int depth) {
  out->clear();
  if (!m || depth >= PLAT_MENU_MAX_DEPTH) return;
  for (const PlatMenuItem& it : m->items) {
    PlatMenuTree t;
    t.type = it.type;
    t.state = it.state;
    // Only the low 16 bits survive, so 0x12345 is shown and reported as 0x2345.
    t.id = it.id & 0xffff;
    t.textSjis = it.text;
    t.hasSubmenu = it.submenu != nullptr;
    // A menu that holds itself somewhere below is shown only down to the
    // depth limit, never followed for ever.
    if (it.submenu) CopyItems(it.submenu, &t.items, depth + 1);
    out->push_back(std::move(t));
  }
}

void Plat_MenuCopy(const PlatMenu* m, PlatMenuTree* out) {
  *out = PlatMenuTree{};
  CopyItems(m, &out->items, 0);
}

void Plat_SetMenuOps(const PlatMenuOps* ops) {
  std::lock_guard<std::mutex> g(s_lock);
  s_ops = ops;
}

// Takes the pointer under the lock and lets go before it is used, so a front end may call back
// into this file without deadlocking on the mutex.
static const PlatMenuOps* Ops() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_ops;
}

void Plat_WindowSetMenuBar(PlatWindow* w, const PlatMenu* menu) {
  if (!w) return;
  // The copy is made on the calling thread before any hand-over, so the main thread never reads
  // the caller's menu.
  PlatMenuTree tree;
  if (menu) Plat_MenuCopy(menu, &tree);
  {
    std::lock_guard<std::mutex> g(s_lock);
    // Drops the bars of closed windows, so the map doesn't grow as windows come and go.
    for (auto it = s_bars.begin(); it != s_bars.end();)
      it = Plat_WindowIsAlive(it->first) ? std::next(it) : s_bars.erase(it);
    if (Plat_WindowIsAlive(w)) {
      // Recorded even when a desktop front end is set, so Plat_WindowMenuBar answers in both
      // cases.
      if (menu) s_bars[w] = tree;
      else s_bars.erase(w);
    }
  }
  const PlatMenuOps* ops = Ops();
  if (!ops || !ops->setBar) return;
  struct Call {
    const PlatMenuOps* ops;
    PlatWindow* w;
    const PlatMenuTree* tree;
  } c{ops, w, menu ? &tree : nullptr};
  // The callback reads the record and tree on this stack frame, so this depends on
  // Plat_RunOnMainThread returning only after it has run.
  Plat_RunOnMainThread(
      [](void* p) {
        auto* c = static_cast<Call*>(p);
        // Checked again on the main thread, as the window may have closed since the call was made.
        if (Plat_WindowIsAlive(c->w)) c->ops->setBar(c->w, c->tree);
      },
      &c);
}

bool Plat_WindowMenuBar(PlatWindow* w, PlatMenuTree* out) {
  std::lock_guard<std::mutex> g(s_lock);
  auto it = s_bars.find(w);
  if (it == s_bars.end() || !Plat_WindowIsAlive(w)) return false;
  if (out) *out = it->second;
  return true;
}

uint32_t Plat_MenuTrackPopup(const PlatMenu* menu, PlatWindow* owner, int x, int y) {
  if (!menu) return 0;
  PlatMenuTree tree;
  Plat_MenuCopy(menu, &tree);
  const PlatMenuOps* ops = Ops();
  if (ops && ops->trackPopup) {
    struct Call {
      const PlatMenuOps* ops;
      PlatWindow* owner;
      const PlatMenuTree* tree;
      int x, y;
      uint32_t id;
    } c{ops, owner, &tree, x, y, 0};
    Plat_RunOnMainThread(
        [](void* p) {
          auto* c = static_cast<Call*>(p);
          if (Plat_WindowIsAlive(c->owner)) c->id = c->ops->trackPopup(c->owner, c->tree, c->x, c->y);
        },
        &c);
    return c.id & 0xffff;
  }
  // The headless path records the pop-up before looking for an answer, so one that ends as
  // cancelled can still be inspected.
  std::lock_guard<std::mutex> g(s_lock);
  s_lastPopup = std::move(tree);
  s_lastX = x;
  s_lastY = y;
  s_haveLastPopup = true;
  if (s_answers.empty()) return 0;
  uint32_t id = s_answers.front();
  s_answers.pop_front();
  return id & 0xffff;
}

// Replaces any answers still waiting instead of adding to them.
void Plat_HeadlessSetPopupAnswers(const std::vector<uint32_t>& ids) {
  std::lock_guard<std::mutex> g(s_lock);
  s_answers.assign(ids.begin(), ids.end());
}

// The record stays until the next headless pop-up or a clear; reading doesn't consume it, and each
// output may be null.
bool Plat_HeadlessLastPopup(PlatMenuTree* menu, int* x, int* y) {
  std::lock_guard<std::mutex> g(s_lock);
  if (!s_haveLastPopup) return false;
  if (menu) *menu = s_lastPopup;
  if (x) *x = s_lastX;
  if (y) *y = s_lastY;
  return true;
}

// The front end's operations stay set; only the recorded bars, answers and last pop-up go.
void Plat_HeadlessClearMenus() {
  std::lock_guard<std::mutex> g(s_lock);
  s_bars.clear();
  s_answers.clear();
  s_haveLastPopup = false;
  s_lastPopup = PlatMenuTree{};
}
