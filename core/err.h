// Error reports by numeric code, the error dialog, message boxes for platform
// and resource failures, and the debug log.
#pragma once
#include <cstdarg>
#include <cstdint>

constexpr int ERR_TEXT_SIZE = 1024;
constexpr int ERR_MAX_RECORDS = 256;

extern char g_errorTemplate[ERR_TEXT_SIZE];
extern char g_errorText[ERR_TEXT_SIZE];
extern const char* g_errorScript;   // source name of the last located report, or null
extern int32_t g_errorLine;
extern uint8_t g_errorDialogShown;
extern const char* g_errorDialogTitle;
extern const char* g_errorDialogText;
extern uint8_t g_debugLogFirstWrite;
extern uint32_t g_debugLogBytes;

void Err_Report(uint32_t code, uint8_t fatal);
void Err_ReportFmt(uint32_t code, uint8_t fatal, ...);
void Err_ReportAtLine(uint32_t code, uint8_t fatal);
void Err_ReportAtLineFmt(uint32_t code, uint8_t fatal, ...);
const char* Err_MessageForCode(uint32_t code);
const char* Err_BuildText(uint32_t code, uint8_t fatal);
const char* Err_BuildTextWithLocation(uint32_t code, uint8_t fatal);
void Err_ShowDialog(const char* text);
int Err_ShowBox(const char* caption, const char* format, ...);

// Location of the running command, filled by the task scheduler: returns
// false when no task runs (or the script list is not loaded).
typedef bool (*ErrLocationHook)(const char** scriptName, int32_t* line);
void Err_SetLocationHook(ErrLocationHook hook);

int Scr_LoadErrorMessages();
// Installs an error-message file image (the loader and tests); the buffer is
// copied and kept for the life of the process. Returns false when it is bad.
bool Err_LoadMessageFile(const uint8_t* data, uint32_t size);

void Log_Trace(int category, const char* format, ...);
uint32_t Log_AppendDebugLog(const char* fileName, uint8_t deleteFirst, const char* format, ...);
uint32_t Log_WriteDebugLog(const char* fileName, uint8_t deleteFirst, int64_t remaining,
                           const char* format, va_list args);
void Log_AppendLine(const char* path, const char* line);
void Log_DeleteDebugLog();

// Tests: forget every report, the dialog flag and the loaded messages.
void Err_ResetForTest();
