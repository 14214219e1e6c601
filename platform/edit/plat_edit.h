// A single-line text field over a window's client area, standing in for a
// child edit control: the text (Shift-JIS, as the scripts see it), a caret
// and a selection, keyboard editing, input-method composition, the clipboard,
// and its own drawing with the platform's fonts.
//
// The field is drawn into its owner's framebuffer at every present of that
// window (so whatever the engine draws, the field stays on top) and presents
// the window again itself when its text or caret change. There is one field
// per process. The desktop backend feeds it key, text, composition and mouse
// events while it has the keyboard; tests call the same input functions the
// backend calls, which is the headless field.
//
// Every function may be called from any thread; the field keeps its own lock
// and never holds it while it waits for the main thread.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window/plat_window.h"

constexpr int PLAT_EDIT_FONT_PIXELS = 14;   // at a scale of 1

// Where the field lies in its owner's client area and the height of its
// font in pixels, asked again at every present the engine makes (so the
// field follows the window's scaling); false keeps the last place.
typedef bool (*PlatEditPlacer)(PlatRect* rect, int* fontPixels);

// What the desktop backend does for the field: the desktop's text input
// (and its input method) on or off, with the caret's rectangle in client
// coordinates where the input method puts its candidate window. Runs on the
// main thread.
struct PlatEditBackend {
  void (*textInput)(PlatWindow* owner, bool on, const PlatRect* caret);
};
void Plat_EditSetBackend(const PlatEditBackend* backend);

// Creates (or re-creates) the field on `owner` with the text, shown and
// without the keyboard. Typing stops at limitBytes bytes of Shift-JIS.
void Plat_EditCreate(PlatWindow* owner, const char* textSjis, const PlatRect& rect, int fontPixels,
                     int limitBytes, PlatEditPlacer placer);
// Removes the field; the owner is asked to paint again where it was.
void Plat_EditClose();
bool Plat_EditExists();
PlatWindow* Plat_EditOwner();
// Replaces the text (not limited, as a program's own text never is); the
// caret goes to the start and the selection is cleared.
void Plat_EditSetText(const char* textSjis);
// The text in Shift-JIS (empty without a field).
std::string Plat_EditText();
// Gives the field the keyboard, or takes it away.
void Plat_EditFocus(bool on);
bool Plat_EditFocused();
void Plat_EditGetRect(PlatRect* rect, int* fontPixels);
// Caret and selection anchor as byte offsets into the text.
void Plat_EditSelection(int* caret, int* anchor);
// The composition the input method shows (Shift-JIS, '?' where a
// character has no Shift-JIS form).
std::string Plat_EditComposition();

// ---- input, as the desktop backend delivers it ----
// Text the player typed or the input method committed (UTF-8). Characters
// without a Shift-JIS form are dropped; characters that would pass the
// limit are refused whole. False when the field does not have the keyboard.
bool Plat_EditTypeUtf8(const char* utf8);
// The input method's composition (UTF-8, empty when it ends) and its cursor
// in characters.
void Plat_EditCompose(const char* utf8, int cursor);
// A key went down (virtual-key number, as plat_window's messages carry).
// True when the field used it, so the owner window does not see it.
bool Plat_EditKeyDown(uint32_t vk, bool shift, bool ctrl);
// The left button went down at a client point (true when it lies in the
// field, which then takes the keyboard); moves while it stays down extend
// the selection; the release ends that.
bool Plat_EditMouseDown(PlatWindow* w, int x, int y, bool shift);
bool Plat_EditMouseMove(PlatWindow* w, int x, int y);
bool Plat_EditMouseUp(PlatWindow* w);

// Draws the field over a framebuffer of its owner (plat_window calls this
// at every present, on the main thread, as the window's draw-over that this
// service installs as the program loads).
void Plat_EditDrawOver(PlatWindow* w, uint8_t* pixels, int width, int height, int stride);
