// The desktop clipboard, in the engine's encoding. Texts are Shift-JIS on the
// engine side and UTF-8 on the desktop; characters without a form on the
// other side become '?'. The desktop backend reaches the real clipboard (on
// the main thread: a caller on another thread waits for it); without one (the
// headless backend, tests) an in-memory clipboard stands in.
#pragma once
#include <string>

// False when the desktop refused the text.
bool Plat_SetClipboardText(const char* sjis);
// False when the clipboard holds no text.
bool Plat_GetClipboardText(std::string* sjis);

// Backend entries (UTF-8). Null entries use the in-memory clipboard.
struct PlatClipboardOps {
  bool (*set)(const char* utf8);
  bool (*get)(std::string* utf8);
};
void Plat_SetClipboardOps(const PlatClipboardOps* ops);
// Tests: empties the in-memory clipboard (no text).
void Plat_ClearMemoryClipboard();
