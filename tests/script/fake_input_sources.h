// Input state for system-variable tests: plain tables behind the sources
// the system variables read and write.
#pragma once
#include <cstdint>
#include <cstring>

#include "script/sysvar_sources.h"

struct FakeInput {
  uint8_t phase[SYSVAR_KEYS];
  int64_t counter[SYSVAR_KEYS];
  int64_t press[SYSVAR_KEYS];
  int32_t touch[SYSVAR_TOUCH_POINTS][SYSVAR_TOUCH_WORDS];
  int32_t cursorX[SYSVAR_WINDOWS], cursorY[SYSVAR_WINDOWS];
  uint32_t lastKey, lastButton;
  int calls;   // entries called with an index outside their tables
};
inline FakeInput g_fakeInput;

inline bool FakeKeyOk(uint32_t key) {
  if (key < SYSVAR_KEYS) return true;
  g_fakeInput.calls++;
  return false;
}

// Clears the fake state and puts it behind the system variables.
inline void FakeInput_Install() {
  memset(&g_fakeInput, 0, sizeof g_fakeInput);
  static const SysVarSources sources = {
      [](uint32_t k) { return FakeKeyOk(k) ? g_fakeInput.counter[k] : int64_t(-999); },
      [](uint32_t k) { return FakeKeyOk(k) ? g_fakeInput.press[k] : int64_t(-999); },
      [](uint32_t k) { return FakeKeyOk(k) ? g_fakeInput.phase[k] : uint8_t(0); },
      [](uint32_t k, int64_t v) {
        if (FakeKeyOk(k)) g_fakeInput.counter[k] = v;
      },
      [](uint32_t k, int64_t v) {
        if (FakeKeyOk(k)) g_fakeInput.press[k] = v;
      },
      [](uint32_t p, uint32_t w) {
        if (p < SYSVAR_TOUCH_POINTS && w < SYSVAR_TOUCH_WORDS) return g_fakeInput.touch[p][w];
        g_fakeInput.calls++;
        return -999;
      },
      [](uint32_t w) { return w < SYSVAR_WINDOWS ? g_fakeInput.cursorX[w] : (g_fakeInput.calls++, -999); },
      [](uint32_t w) { return w < SYSVAR_WINDOWS ? g_fakeInput.cursorY[w] : (g_fakeInput.calls++, -999); },
      [] { return g_fakeInput.lastKey; },
      [] { return g_fakeInput.lastButton; },
      [](uint32_t v) { g_fakeInput.lastKey = v; },
      [](uint32_t v) { g_fakeInput.lastButton = v; },
  };
  SysVar_SetSources(&sources);
}
