// Minimal error reports; the full message table, location prefix, dialog and
// debug log replace this.
#include "core/err.h"

#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "core/str.h"
#include "platform/plat_dialog.h"

char g_errorTemplate[ERR_TEXT_SIZE];
char g_errorText[ERR_TEXT_SIZE];
const char* g_errorScript = nullptr;
int32_t g_errorLine = 1;
uint8_t g_errorDialogShown = 0;
const char* g_errorDialogTitle = "ZANTRA Debug Info.";
const char* g_errorDialogText = nullptr;
uint8_t g_debugLogFirstWrite = 1;
uint32_t g_debugLogBytes = 0;

static ErrLocationHook s_locationHook = nullptr;

void Err_SetLocationHook(ErrLocationHook hook) { s_locationHook = hook; }

const char* Err_MessageForCode(uint32_t) {
  return "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。";
}

static void Report(uint32_t code, uint8_t fatal) {
  g_errorScript = nullptr;
  g_errorLine = 1;
  Str_Copy(g_errorTemplate, sizeof g_errorTemplate, Err_MessageForCode(code));
  if (fatal) g_quitRequested = 1;
  Str_Copy(g_errorText, sizeof g_errorText, g_errorTemplate);
  Err_ShowDialog(g_errorText);
}

void Err_Report(uint32_t code, uint8_t fatal) { Report(code, fatal); }
void Err_ReportFmt(uint32_t code, uint8_t fatal, ...) { Report(code, fatal); }
void Err_ReportAtLine(uint32_t code, uint8_t fatal) { Report(code, fatal); }
void Err_ReportAtLineFmt(uint32_t code, uint8_t fatal, ...) { Report(code, fatal); }
const char* Err_BuildText(uint32_t, uint8_t) { return g_errorTemplate; }
const char* Err_BuildTextWithLocation(uint32_t, uint8_t) { return g_errorTemplate; }

void Err_ShowDialog(const char* text) {
  if (g_errorDialogShown) return;
  g_errorDialogShown = 1;
  g_errorDialogText = text;
  PlatErrorDialog d{nullptr, g_errorDialogTitle, text, "編集(&E)", "終了(&X)", PLAT_EDIT_ABSENT, nullptr, nullptr};
  Plat_ShowErrorDialog(&d);
}

int Err_ShowBox(const char* caption, const char* format, ...) {
  char buf[ERR_TEXT_SIZE];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return Plat_MessageBox(nullptr, buf, caption, PLAT_MB_SYSTEMMODAL);
}

int Scr_LoadErrorMessages() { return -1; }
bool Err_LoadMessageFile(const uint8_t*, uint32_t) { return false; }
void Log_Trace(int, const char*, ...) {}
uint32_t Log_AppendDebugLog(const char*, uint8_t, const char*, ...) { return 0; }
uint32_t Log_WriteDebugLog(const char*, uint8_t, int64_t, const char*, va_list) { return 0; }
void Log_AppendLine(const char*, const char*) {}
void Log_DeleteDebugLog() {}
void Err_ResetForTest() {
  g_errorDialogShown = 0;
  g_errorScript = nullptr;
  g_errorLine = 1;
}
