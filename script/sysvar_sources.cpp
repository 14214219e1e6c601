/*
 * Keeps the table of function pointers through which the system variables reach input state. It
 * starts as a copy of the defaults, so a read made before other sources are installed still finds
 * a function to call. SysVar_SetSources replaces the entries and fills each gap with its default,
 * which is why callers need no null test.
 */
#include "script/sysvar_sources.h"

#include "core/window_state.h"

namespace {

int64_t NoCounter(uint32_t) { return 0; }
uint8_t NoPhase(uint32_t) { return 0; }
void DropCounter(uint32_t, int64_t) {}
// Start-up marks every touch word -1: no finger.
int32_t NoTouch(uint32_t, uint32_t) { return -1; }
int32_t WindowCursorX(uint32_t w) { return w < SYSVAR_WINDOWS ? g_windows[w].cursorX : 0; }
int32_t WindowCursorY(uint32_t w) { return w < SYSVAR_WINDOWS ? g_windows[w].cursorY : 0; }
uint32_t LastKeyDown() { return g_lastKeyDown; }
uint32_t LastMouseButton() { return g_lastMouseButton; }
void SetLastKeyDown(uint32_t v) { g_lastKeyDown = v; }
void SetLastMouseButton(uint32_t v) { g_lastMouseButton = v; }

// Entries go by position in the order of the struct's fields. Neighbours often share a type, so
// the compiler would accept a swapped pair.
constexpr SysVarSources DEFAULTS = {
    NoCounter,     NoCounter,     NoPhase,     DropCounter,    DropCounter,      NoTouch,
    WindowCursorX, WindowCursorY, LastKeyDown, LastMouseButton, SetLastKeyDown, SetLastMouseButton,
};

template <typename F>
void Take(F* slot, F given, F fallback) {
  *slot = given ? given : fallback;
}

}  // namespace

SysVarSources g_sysVarSources = DEFAULTS;

const SysVarSources& SysVar_DefaultSources() { return DEFAULTS; }

void SysVar_SetSources(const SysVarSources* s) {
  const SysVarSources& d = DEFAULTS;
  if (!s) {
    g_sysVarSources = d;
    return;
  }
  SysVarSources& t = g_sysVarSources;
  // A null entry brings back the default, not the function installed before, so a partial table
  // resets whatever it leaves out.
  Take(&t.keyCounter, s->keyCounter, d.keyCounter);
  Take(&t.keyPressCount, s->keyPressCount, d.keyPressCount);
  Take(&t.keyPhase, s->keyPhase, d.keyPhase);
  Take(&t.setKeyCounter, s->setKeyCounter, d.setKeyCounter);
  Take(&t.setKeyPressCount, s->setKeyPressCount, d.setKeyPressCount);
  Take(&t.touchWord, s->touchWord, d.touchWord);
  Take(&t.cursorX, s->cursorX, d.cursorX);
  Take(&t.cursorY, s->cursorY, d.cursorY);
  Take(&t.lastKeyDown, s->lastKeyDown, d.lastKeyDown);
  Take(&t.lastMouseButton, s->lastMouseButton, d.lastMouseButton);
  Take(&t.setLastKeyDown, s->setLastKeyDown, d.setLastKeyDown);
  Take(&t.setLastMouseButton, s->setLastMouseButton, d.setLastMouseButton);
}
