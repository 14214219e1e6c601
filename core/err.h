// Error reports by numeric code, the error dialog, message boxes for platform
// and resource failures, and the debug log.
//
// A report never fails: the caller continues and unwinds by its own return
// value. Reports may come from any thread; the texts are guarded by a mutex
// and the dialog opens once per process.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <type_traits>

constexpr int ERR_TEXT_SIZE = 1024;
constexpr int ERR_MAX_RECORDS = 256;
constexpr uint32_t ERR_DEBUG_LOG_BUDGET = 0xa00000;  // 10 MiB per run

extern char g_errorTemplate[ERR_TEXT_SIZE];
extern char g_errorText[ERR_TEXT_SIZE];
extern const char* g_errorScript;   // source name of the last located report, or null
extern int32_t g_errorLine;
extern std::atomic<uint8_t> g_errorDialogShown;  // set by the first dialog, never cleared
extern const char* g_errorDialogTitle;
extern const char* g_errorDialogText;
extern uint8_t g_debugLogFirstWrite;
extern uint32_t g_debugLogBytes;

// The records of the error-message file in file order (at most 256 used).
// Written by the loader and read by Err_MessageForCode, both under the report
// mutex; the texts point into a buffer kept for the life of the process.
extern uint32_t g_errCodes[ERR_MAX_RECORDS];
extern const char* g_errTexts[ERR_MAX_RECORDS];
extern uint32_t g_errCount;

// 1 when the project enables the debug tools: the error dialog then offers
// the Edit button. Defaults to 0 until the project settings are read.
extern uint8_t g_cfgDebugTools;

// One argument of a formatted report. The call site knows the kinds of its
// arguments, so a message text taken from a data file is used as a format
// only when each of its conversions matches the argument at its position;
// otherwise the text is shown literally.
enum ErrArgKind : uint8_t { ERR_ARG_NONE = 0, ERR_ARG_INT, ERR_ARG_DOUBLE, ERR_ARG_STR };
struct ErrArg {
  ErrArgKind kind;
  int64_t i;      // integers of any width (unsigned ones keep their bits)
  double d;
  const char* s;  // may be null: shown as "(null)"
};
inline ErrArg Err_Arg(const char* s) { return ErrArg{ERR_ARG_STR, 0, 0.0, s}; }
inline ErrArg Err_Arg(std::nullptr_t) { return ErrArg{ERR_ARG_STR, 0, 0.0, nullptr}; }
inline ErrArg Err_Arg(double d) { return ErrArg{ERR_ARG_DOUBLE, 0, d, nullptr}; }
template <typename T>
  requires(std::is_integral_v<T> || std::is_enum_v<T>)
inline ErrArg Err_Arg(T v) {
  return ErrArg{ERR_ARG_INT, int64_t(v), 0.0, nullptr};
}

// The whole report: Err_ReportFmt and the other entry points come here.
// `located` adds the location prefix while a task runs; args null and count
// 0 leave the text unformatted.
void Err_ReportArgs(uint32_t code, uint8_t fatal, uint8_t located, const ErrArg* args, int count);

inline void Err_Report(uint32_t code, uint8_t fatal) { Err_ReportArgs(code, fatal, 0, nullptr, 0); }
inline void Err_ReportAtLine(uint32_t code, uint8_t fatal) { Err_ReportArgs(code, fatal, 1, nullptr, 0); }
// The code's text is a printf format for the arguments (strings, integers,
// floating-point values).
template <typename... A>
void Err_ReportFmt(uint32_t code, uint8_t fatal, const A&... args) {
  const ErrArg list[sizeof...(A) + 1] = {Err_Arg(args)..., ErrArg{}};
  Err_ReportArgs(code, fatal, 0, list, int(sizeof...(A)));
}
template <typename... A>
void Err_ReportAtLineFmt(uint32_t code, uint8_t fatal, const A&... args) {
  const ErrArg list[sizeof...(A) + 1] = {Err_Arg(args)..., ErrArg{}};
  Err_ReportArgs(code, fatal, 1, list, int(sizeof...(A)));
}

// Formats `text` with the typed arguments into out (at most size-1 bytes, cut
// at a character boundary). Returns false, with the text copied literally,
// when a conversion is unknown, unsafe (%n, '*', positional) or does not
// match its argument, or when there are more conversions than arguments.
bool Err_FormatChecked(char* out, int size, const char* text, const ErrArg* args, int count);

const char* Err_MessageForCode(uint32_t code);
const char* Err_BuildText(uint32_t code, uint8_t fatal);
const char* Err_BuildTextWithLocation(uint32_t code, uint8_t fatal);
void Err_ShowDialog(const char* text);
int Err_ShowBox(const char* caption, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Location of the running command, filled by the task scheduler: returns
// false when no task runs (or the script list is not loaded). The name must
// stay valid for the life of the process (it points into the script list).
typedef bool (*ErrLocationHook)(const char** scriptName, int32_t* line);
void Err_SetLocationHook(ErrLocationHook hook);

// Installs an error-message file image (the loader and tests); the buffer is
// copied and kept for the life of the process. Returns false when it is bad
// (shorter than its header). The walk stops at the 256th record, at the end
// of the buffer and at a record whose text has no terminating NUL; the
// records before it are kept.
bool Err_LoadMessageFile(const uint8_t* data, uint32_t size);

void Log_Trace(int category, const char* format, ...);
// The debug log in the program folder (g_exeFolderReal). Returns the bytes
// appended (header, message and budget warning with their line feeds).
uint32_t Log_AppendDebugLog(const char* fileName, uint8_t deleteFirst, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
uint32_t Log_WriteDebugLog(const char* fileName, uint8_t deleteFirst, int64_t remaining,
                           const char* format, va_list args);
// Appends the line and "\n" to a file (a real path), creating it; silent when
// it cannot be opened.
void Log_AppendLine(const char* path, const char* line);
void Log_DeleteDebugLog();

// Tests: forget every report, the dialog flag and the loaded messages (and
// free the loaded buffers: no report may run at the same time).
void Err_ResetForTest();
