// Where the system variables read and write input state: key counters,
// press counts and phases, touch points, the cursor of each window and the
// last key and mouse button. The input module fills the table at start-up;
// until then the defaults answer as if nothing were ever pressed or touched
// (the cursor and the last key and button come from the window records and
// the window procedure's globals, which exist without the input module).
//
// The system-variable code bounds every key, touch point and window before
// it calls an entry, so an entry only ever sees indices inside its tables.
#pragma once
#include <cstdint>

constexpr uint32_t SYSVAR_KEYS = 1024;           // key numbers 0..1023
constexpr uint32_t SYSVAR_PADS = 16;
constexpr uint32_t SYSVAR_PAD_FIRST_KEY = 384;
constexpr uint32_t SYSVAR_PAD_KEYS = 36;         // up, down, left, right, buttons 0..31
constexpr uint32_t SYSVAR_PAD_BUTTONS = 32;
constexpr uint32_t SYSVAR_TOUCH_POINTS = 10;
constexpr uint32_t SYSVAR_TOUCH_WORDS = 3;
constexpr uint32_t SYSVAR_WINDOWS = 4;

struct SysVarSources {
  int64_t (*keyCounter)(uint32_t key);            // > 0 frames held, < 0 frames since release
  int64_t (*keyPressCount)(uint32_t key);
  uint8_t (*keyPhase)(uint32_t key);              // 0 up, 2 down
  void (*setKeyCounter)(uint32_t key, int64_t value);
  void (*setKeyPressCount)(uint32_t key, int64_t value);
  int32_t (*touchWord)(uint32_t point, uint32_t word);
  int32_t (*cursorX)(uint32_t window);            // logical pixels
  int32_t (*cursorY)(uint32_t window);
  uint32_t (*lastKeyDown)();
  uint32_t (*lastMouseButton)();
  void (*setLastKeyDown)(uint32_t value);
  void (*setLastMouseButton)(uint32_t value);
};

// The table in use. Replace entries with SysVar_SetSources, not one by one
// while scripts run.
extern SysVarSources g_sysVarSources;
// Installs sources; null entries (or a null table) take the defaults.
void SysVar_SetSources(const SysVarSources* sources);
// The defaults: counters, press counts and phases 0 (written values are
// dropped), touch words -1, cursor and last key/button from the window
// module.
const SysVarSources& SysVar_DefaultSources();
