// The single-line text field (see plat_edit.h).
#include "platform/edit/plat_edit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/clipboard/plat_clipboard.h"
#include "platform/font/plat_font.h"
#include "platform/text/plat_text.h"
#include "platform/thread/plat_thread.h"

namespace {

// Colours (BGRA in memory, as the framebuffer holds them).
constexpr uint32_t COL_BACK = 0xffffffffu;
constexpr uint32_t COL_INK = 0xff000000u;
constexpr uint32_t COL_EDGE = 0xffa0a0a0u;
constexpr uint32_t COL_SEL_BACK = 0xffd77800u;   // a blue highlight
constexpr uint32_t COL_SEL_INK = 0xffffffffu;
constexpr int MARGIN = 2;   // the one-pixel edge and one pixel of air

// "ＭＳ ゴシック": a fixed-pitch face, so a single-byte character is half a
// cell wide and a double-byte one a whole cell.
const char FACE[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";

struct Field {
  bool exists = false;
  PlatWindow* owner = nullptr;
  std::string text;          // Shift-JIS
  int caret = 0, anchor = 0; // byte offsets on character boundaries
  std::string compose;       // Shift-JIS, what the input method shows
  int composeCursor = 0;     // byte offset into compose
  bool focused = false;
  bool dragging = false;
  PlatRect rect{};
  int fontPixels = PLAT_EDIT_FONT_PIXELS;
  int limit = 256;
  int scroll = 0;            // pixels of text left of the visible area
  PlatEditPlacer placer = nullptr;
};

std::mutex s_lock;
Field s_field;
const PlatEditBackend* s_backend = nullptr;
// The font the field draws with, made for one pixel height (main thread).
PlatFont* s_font = nullptr;
int s_fontPixels = 0;
bool s_fontTried = false;
// Presents the field itself asked for are under way.
std::atomic<int> s_selfPresents{0};

int CharLen(const std::string& s, int at) {
  if (at >= int(s.size())) return 0;
  return Plat_IsSjisLead(uint8_t(s[at])) && at + 1 < int(s.size()) ? 2 : 1;
}
int PrevChar(const std::string& s, int at) {
  int p = 0, prev = 0;
  while (p < at) {
    prev = p;
    p += CharLen(s, p);
  }
  return prev;
}
int CharWidth(int len, int font) { return len == 2 ? font : (font + 1) / 2; }
int TextWidth(const std::string& s, int from, int to, int font) {
  int w = 0;
  for (int p = from; p < to; p += CharLen(s, p)) w += CharWidth(CharLen(s, p), font);
  return w;
}
// The character boundary nearest a pixel offset into the text.
int OffsetAt(const std::string& s, int px, int font) {
  int p = 0, x = 0;
  while (p < int(s.size())) {
    int n = CharLen(s, p), cw = CharWidth(n, font);
    if (px < x + cw / 2) return p;
    x += cw;
    p += n;
  }
  return int(s.size());
}

// Keeps the caret inside the visible area (lock held).
void ScrollToCaret(Field& f) {
  int inner = std::max(1, f.rect.width - 2 * MARGIN);
  int cx = TextWidth(f.text, 0, f.caret, f.fontPixels) + TextWidth(f.compose, 0, f.composeCursor, f.fontPixels);
  if (cx < f.scroll) f.scroll = cx;
  if (cx > f.scroll + inner - 1) f.scroll = cx - inner + 1;
  if (f.scroll < 0) f.scroll = 0;
}

PlatRect CaretRect(const Field& f) {
  int cx = TextWidth(f.text, 0, f.caret, f.fontPixels) + TextWidth(f.compose, 0, f.composeCursor, f.fontPixels);
  return {f.rect.x + MARGIN + cx - f.scroll, f.rect.y + MARGIN, 1, f.fontPixels};
}

// A script can ask for any rectangle; beyond a million pixels nothing can
// show, and within it the field's sums stay inside an int.
PlatRect Bounded(const PlatRect& r) {
  constexpr int LIM = 1 << 20;
  return {std::clamp(r.x, -LIM, LIM), std::clamp(r.y, -LIM, LIM), std::clamp(r.width, -LIM, LIM),
          std::clamp(r.height, -LIM, LIM)};
}

void DeleteSelection(Field& f) {
  int a = std::min(f.caret, f.anchor), b = std::max(f.caret, f.anchor);
  f.text.erase(size_t(a), size_t(b - a));
  f.caret = f.anchor = a;
}

// Inserts Shift-JIS text at the caret, in place of the selection, up to the
// limit (whole characters only).
void Insert(Field& f, const std::string& sjis) {
  DeleteSelection(f);
  std::string add;
  for (int p = 0; p < int(sjis.size());) {
    int n = CharLen(sjis, p);
    if (int(f.text.size() + add.size()) + n > f.limit) break;
    add.append(sjis, size_t(p), size_t(n));
    p += n;
  }
  f.text.insert(size_t(f.caret), add);
  f.caret = f.anchor = f.caret + int(add.size());
}

// Shift-JIS of typed text, a character at a time: what has no form is left out.
std::string TypedToSjis(const char* utf8) {
  std::string out;
  const uint8_t* u = reinterpret_cast<const uint8_t*>(utf8);
  size_t n = strlen(utf8);
  for (size_t i = 0; i < n;) {
    size_t len = u[i] < 0x80 ? 1 : (u[i] & 0xe0) == 0xc0 ? 2 : (u[i] & 0xf0) == 0xe0 ? 3 : (u[i] & 0xf8) == 0xf0 ? 4 : 1;
    if (i + len > n) len = n - i;
    std::string one;
    // Control characters (a pasted line break, a tab) are no part of a
    // single line.
    if (!(len == 1 && u[i] < 0x20) && Plat_Utf8ToSjisStrict(std::string_view(utf8 + i, len), &one)) out += one;
    i += len;
  }
  return out;
}

// Presents the owner again so the field's change shows, and tells the input
// method where the caret went. Called without the lock.
void Refresh(PlatWindow* owner, bool textInputChanged) {
  if (!owner || !Plat_WindowIsAlive(owner)) return;
  struct Arg {
    PlatWindow* owner;
    bool on;
    PlatRect caret;
  } arg{owner, false, {}};
  {
    std::lock_guard<std::mutex> g(s_lock);
    arg.on = s_field.exists && s_field.owner == owner && s_field.focused;
    arg.caret = CaretRect(s_field);
  }
  if (s_backend && s_backend->textInput && (arg.on || textInputChanged))
    Plat_RunOnMainThread(
        [](void* p) {
          Arg* a = static_cast<Arg*>(p);
          if (s_backend && s_backend->textInput) s_backend->textInput(a->owner, a->on, &a->caret);
        },
        &arg);
  s_selfPresents++;
  Plat_WindowUpdate(owner);
  s_selfPresents--;
}

// Rectangles may be as large as a script makes them: the edges are summed
// in 64 bits.
void FillRect(uint8_t* px, int width, int height, int stride, int64_t x, int64_t y, int64_t w, int64_t h,
              const PlatRect& clip, uint32_t colour) {
  int64_t x0 = std::max<int64_t>({x, clip.x, 0}), y0 = std::max<int64_t>({y, clip.y, 0});
  int64_t x1 = std::min<int64_t>({x + w, int64_t(clip.x) + clip.width, width});
  int64_t y1 = std::min<int64_t>({y + h, int64_t(clip.y) + clip.height, height});
  for (int64_t yy = y0; yy < y1; yy++)
    for (int64_t xx = x0; xx < x1; xx++) memcpy(px + yy * stride + xx * 4, &colour, 4);
}

// One character's ink at (x, y), clipped to the field's inner area (main
// thread: the font is only used there).
void DrawChar(uint8_t* px, int width, int height, int stride, const char* ch, int len, int x, int y, int font,
              const PlatRect& clip, uint32_t colour) {
  if (!s_font || font <= 0 || font > 256) return;
  const int bstride = (font + 7) / 8 + 1;
  std::vector<uint8_t> bits(size_t(bstride) * size_t(font), 0xff);
  Plat_FontBackend()->draw(s_font, reinterpret_cast<const uint8_t*>(ch), len, bits.data(), font, bstride);
  for (int r = 0; r < font; r++)
    for (int c = 0; c < font; c++)
      if (!(bits[size_t(r) * bstride + c / 8] & (0x80u >> (c % 8))))
        FillRect(px, width, height, stride, x + c, y + r, 1, 1, clip, colour);
}

}  // namespace

void Plat_EditSetBackend(const PlatEditBackend* backend) { s_backend = backend; }

// The window service draws the field at every present through its draw-over.
// Installed as the program loads rather than when a field is made, so that a
// present racing the first Plat_EditCreate finds the field as it always did;
// without a field the drawing returns at once.
[[maybe_unused]] static const bool s_drawOverInstalled = (Plat_WindowSetDrawOver(Plat_EditDrawOver), true);

void Plat_EditCreate(PlatWindow* owner, const char* textSjis, const PlatRect& rect, int fontPixels, int limitBytes,
                     PlatEditPlacer placer) {
  PlatWindow* old = nullptr;
  bool hadKeyboard = false;
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (s_field.exists && s_field.owner != owner) old = s_field.owner;
    hadKeyboard = s_field.exists && s_field.focused;
    s_field = Field{};
    s_field.exists = true;
    s_field.owner = owner;
    s_field.text = textSjis ? textSjis : "";
    s_field.rect = Bounded(rect);
    s_field.fontPixels = std::clamp(fontPixels, 1, 256);
    s_field.limit = limitBytes > 0 ? limitBytes : 0x7fffffff;
    s_field.placer = placer;
  }
  if (old) Plat_WindowInvalidate(old);
  // The field was re-made: whatever showed of the old one is painted over.
  Plat_WindowInvalidate(owner);
  Refresh(owner, hadKeyboard);
}

void Plat_EditClose() {
  PlatWindow* owner = nullptr;
  bool hadKeyboard = false;
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (!s_field.exists) return;
    owner = s_field.owner;
    hadKeyboard = s_field.focused;
    s_field = Field{};
  }
  if (hadKeyboard && s_backend && s_backend->textInput && Plat_WindowIsAlive(owner))
    Plat_RunOnMainThread([](void* p) { s_backend->textInput(static_cast<PlatWindow*>(p), false, nullptr); }, owner);
  // The engine paints its picture again where the field was.
  if (Plat_WindowIsAlive(owner)) Plat_WindowInvalidate(owner);
}

bool Plat_EditExists() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_field.exists;
}

PlatWindow* Plat_EditOwner() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_field.exists ? s_field.owner : nullptr;
}

void Plat_EditSetText(const char* textSjis) {
  PlatWindow* owner;
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (!s_field.exists) return;
    s_field.text = textSjis ? textSjis : "";
    s_field.caret = s_field.anchor = 0;
    s_field.scroll = 0;
    owner = s_field.owner;
  }
  Refresh(owner, false);
}

std::string Plat_EditText() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_field.exists ? s_field.text : std::string();
}

void Plat_EditFocus(bool on) {
  PlatWindow* owner;
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (!s_field.exists || s_field.focused == on) return;
    s_field.focused = on;
    s_field.dragging = false;
    if (!on) s_field.compose.clear();
    owner = s_field.owner;
  }
  Refresh(owner, true);
}

bool Plat_EditFocused() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_field.exists && s_field.focused;
}

void Plat_EditGetRect(PlatRect* rect, int* fontPixels) {
  std::lock_guard<std::mutex> g(s_lock);
  if (rect) *rect = s_field.rect;
  if (fontPixels) *fontPixels = s_field.fontPixels;
}

void Plat_EditSelection(int* caret, int* anchor) {
  std::lock_guard<std::mutex> g(s_lock);
  if (caret) *caret = s_field.caret;
  if (anchor) *anchor = s_field.anchor;
}

std::string Plat_EditComposition() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_field.compose;
}

bool Plat_EditTypeUtf8(const char* utf8) {
  PlatWindow* owner;
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (!s_field.exists || !s_field.focused || !utf8) return false;
    s_field.compose.clear();
    s_field.composeCursor = 0;
    Insert(s_field, TypedToSjis(utf8));
    ScrollToCaret(s_field);
    owner = s_field.owner;
  }
  Refresh(owner, false);
  return true;
}

void Plat_EditCompose(const char* utf8, int cursor) {
  PlatWindow* owner;
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (!s_field.exists || !s_field.focused) return;
    // Shown only: '?' stands for what Shift-JIS cannot hold.
    std::string sjis;
    int cursorBytes = 0, chars = 0;
    const uint8_t* u = reinterpret_cast<const uint8_t*>(utf8 ? utf8 : "");
    size_t n = strlen(reinterpret_cast<const char*>(u));
    for (size_t i = 0; i < n;) {
      size_t len = u[i] < 0x80 ? 1 : (u[i] & 0xe0) == 0xc0 ? 2 : (u[i] & 0xf0) == 0xe0 ? 3 : (u[i] & 0xf8) == 0xf0 ? 4 : 1;
      if (i + len > n) len = n - i;
      if (chars == cursor) cursorBytes = int(sjis.size());
      std::string one;
      sjis += Plat_Utf8ToSjisStrict(std::string_view(reinterpret_cast<const char*>(u) + i, len), &one) ? one : "?";
      chars++;
      i += len;
    }
    if (cursor >= chars) cursorBytes = int(sjis.size());
    s_field.compose = sjis;
    s_field.composeCursor = cursorBytes;
    ScrollToCaret(s_field);
    owner = s_field.owner;
  }
  Refresh(owner, false);
}

bool Plat_EditKeyDown(uint32_t vk, bool shift, bool ctrl) {
  PlatWindow* owner;
  std::string copy;
  bool toClipboard = false, paste = false;
  {
    std::lock_guard<std::mutex> g(s_lock);
    Field& f = s_field;
    if (!f.exists || !f.focused) return false;
    // While the input method composes, the keys are its own.
    if (!f.compose.empty()) return true;
    const bool letterOrDigit = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == ' ';
    int a = std::min(f.caret, f.anchor), b = std::max(f.caret, f.anchor);
    auto move = [&](int to) {
      f.caret = to;
      if (!shift) f.anchor = to;
    };
    switch (vk) {
      case 37:   // left
        if (!shift && a != b) move(a);
        else move(f.caret > 0 ? PrevChar(f.text, f.caret) : 0);
        break;
      case 39:   // right
        if (!shift && a != b) move(b);
        else move(f.caret + CharLen(f.text, f.caret));
        break;
      case 36: move(0); break;                      // home
      case 35: move(int(f.text.size())); break;     // end
      case 38: case 40: break;                      // up and down: one line only
      case 8:    // backspace
        if (a == b && f.caret > 0) f.anchor = PrevChar(f.text, f.caret);
        DeleteSelection(f);
        break;
      case 46:   // delete
        if (a == b) f.anchor = f.caret + CharLen(f.text, f.caret);
        DeleteSelection(f);
        break;
      case 13: break;   // a single line has no line break to make
      default:
        if (!ctrl) return letterOrDigit;   // their characters come as typed text
        if (vk == 'A') {
          f.anchor = 0;
          f.caret = int(f.text.size());
        } else if (vk == 'C' || vk == 'X') {
          if (a == b) return true;
          copy = f.text.substr(size_t(a), size_t(b - a));
          toClipboard = true;
          if (vk == 'X') DeleteSelection(f);
        } else if (vk == 'V') {
          paste = true;
        } else {
          return letterOrDigit;
        }
    }
    ScrollToCaret(f);
    owner = f.owner;
  }
  // The clipboard may wait for the main thread: never under the lock.
  if (toClipboard) Plat_SetClipboardText(copy.c_str());
  if (paste) {
    std::string sjis;
    if (Plat_GetClipboardText(&sjis)) {
      std::lock_guard<std::mutex> g(s_lock);
      if (s_field.exists && s_field.owner == owner) {
        Insert(s_field, TypedToSjis(Plat_SjisToUtf8(sjis).c_str()));
        ScrollToCaret(s_field);
      }
    }
  }
  Refresh(owner, false);
  return true;
}

bool Plat_EditMouseDown(PlatWindow* w, int x, int y, bool shift) {
  bool gained;
  {
    std::lock_guard<std::mutex> g(s_lock);
    Field& f = s_field;
    if (!f.exists || f.owner != w || x < f.rect.x || y < f.rect.y || x >= int64_t(f.rect.x) + f.rect.width ||
        y >= int64_t(f.rect.y) + f.rect.height)
      return false;
    gained = !f.focused;
    f.focused = true;
    f.compose.clear();
    f.caret = OffsetAt(f.text, x - f.rect.x - MARGIN + f.scroll, f.fontPixels);
    if (!shift) f.anchor = f.caret;
    f.dragging = true;
    ScrollToCaret(f);
  }
  Refresh(w, gained);
  return true;
}

bool Plat_EditMouseMove(PlatWindow* w, int x, int /*y*/) {
  {
    std::lock_guard<std::mutex> g(s_lock);
    Field& f = s_field;
    if (!f.exists || f.owner != w || !f.dragging) return false;
    int to = OffsetAt(f.text, x - f.rect.x - MARGIN + f.scroll, f.fontPixels);
    if (to == f.caret) return true;
    f.caret = to;
    ScrollToCaret(f);
  }
  Refresh(w, false);
  return true;
}

bool Plat_EditMouseUp(PlatWindow* w) {
  std::lock_guard<std::mutex> g(s_lock);
  if (!s_field.exists || s_field.owner != w || !s_field.dragging) return false;
  s_field.dragging = false;
  return true;
}

void Plat_EditDrawOver(PlatWindow* w, uint8_t* px, int width, int height, int stride) {
  PlatEditPlacer placer = nullptr;
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (!s_field.exists || s_field.owner != w) return;
    placer = s_field.placer;
  }
  // The engine's present runs while its thread waits for this one, so the
  // placer reads the window's geometry as that thread left it; the field's
  // own presents keep the last place.
  PlatRect placed{};
  int placedFont = 0;
  bool moved = s_selfPresents.load() == 0 && placer && placer(&placed, &placedFont);
  std::lock_guard<std::mutex> g(s_lock);
  Field& f = s_field;
  if (!f.exists || f.owner != w) return;
  if (moved) {
    f.rect = Bounded(placed);
    f.fontPixels = std::clamp(placedFont, 1, 256);
    ScrollToCaret(f);
  }
  if (f.fontPixels != s_fontPixels || !s_fontTried) {
    if (s_font) Plat_FontBackend()->destroy(s_font);
    s_font = Plat_FontBackend()->create(FACE, f.fontPixels, 400);
    s_fontPixels = f.fontPixels;
    s_fontTried = true;
  }
  const PlatRect& r = f.rect;
  FillRect(px, width, height, stride, r.x, r.y, r.width, r.height, r, COL_EDGE);
  PlatRect inner{r.x + 1, r.y + 1, r.width - 2, r.height - 2};
  FillRect(px, width, height, stride, inner.x, inner.y, inner.width, inner.height, inner, COL_BACK);
  PlatRect textClip{r.x + MARGIN, r.y + 1, r.width - 2 * MARGIN, r.height - 2};
  const int font = f.fontPixels;
  const int top = r.y + MARGIN;
  int x = r.x + MARGIN - f.scroll;
  const int selA = std::min(f.caret, f.anchor), selB = std::max(f.caret, f.anchor);
  auto drawRun = [&](const std::string& s, int from, int to, bool underline) {
    for (int p = from; p < to;) {
      int n = CharLen(s, p), cw = CharWidth(n, font);
      bool sel = !underline && f.focused && &s == &f.text && p >= selA && p < selB;
      if (sel) FillRect(px, width, height, stride, x, top, cw, font, textClip, COL_SEL_BACK);
      DrawChar(px, width, height, stride, s.data() + p, n, x, top, font, textClip, sel ? COL_SEL_INK : COL_INK);
      if (underline) FillRect(px, width, height, stride, x, top + font - 1, cw, 1, textClip, COL_INK);
      x += cw;
      p += n;
    }
  };
  drawRun(f.text, 0, f.caret, false);
  drawRun(f.compose, 0, int(f.compose.size()), true);
  drawRun(f.text, f.caret, int(f.text.size()), false);
  if (f.focused) {
    PlatRect c = CaretRect(f);
    FillRect(px, width, height, stride, c.x, c.y, c.width, c.height, textClip, COL_INK);
  }
}
