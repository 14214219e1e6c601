// The debug log in the program folder, written by the script's debug command,
// and the trace hook of the renderer, the loaders and start-up.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/app.h"
#include "core/err.h"
#include "core/settings.h"
#include "platform/text/plat_text.h"
#include "platform/time/plat_time.h"

// Makes the first write of the process put a header with the time into the file.
uint8_t g_debugLogFirstWrite = 1;
uint32_t g_debugLogBytes = 0;

static const char LOG_DEFAULT_NAME[] = "debuglog.txt";
static const char LOG_HEADER[] =
    "//----------------------------------------------------------------------------\n"
    "//\x81\xa1%02d/%02d/%02d time=%02d:%02d:%02d\n"
    "//----------------------------------------------------------------------------";
static const char LOG_BUDGET_WARNING[] =
    "log \x82\xaa 10MB \x82\xf0\x92\xb4\x82\xa6\x82\xdc\x82\xb5\x82\xbd\x81" "B\n\n\x82\xb1\x82\xcc\x82"
    "\xdc\x82\xdc\x91\xb1\x82\xaf\x82\xc4\x82\xa2\x82\xad\x82\xc6\x93\xae\x8d\xec\x82\xaa\x92x\x82\xad"
    "\x82\xc8\x82\xc1\x82\xc4\x82\xa2\x82\xad\x89\xc2\x94\\\x90\xab\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82"
    "\xb7\x81" "B\n\n\t\t\t\t\t\t\t\t\t%s \x82\xf0\x8d\xed\x8f\x9c\x82\xb5\x82\xc4\x82\xa2\x82\xbd\x82"
    "\xbe\x82\xad\x82\xa9\x81" "A\n\x95\xca\x82\xcc\x8f\xea\x8f\x8a\x82\xc9\x91\xd2\x94\xf0\x82\xb3\x82"
    "\xb9\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";

// Does nothing, but the callers' arguments are still evaluated.
void Log_Trace(int, const char*, ...) {}

// Formats in two passes: the first only measures, the second writes into a string of that size.
// Each pass uses up its va_list, hence the copy. Empty output or a format error gives an empty
// string.
static std::string FormatV(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, args);
  std::string out;
  if (n > 0) {
    out.assign(size_t(n) + 1, '\0');
    vsnprintf(out.data(), out.size(), format, again);
    out.resize(size_t(n));
  }
  va_end(again);
  return out;
}

// The real path of a file in the program folder; the name is Shift-JIS.
static std::string LogPath(const char* fileName) {
  std::string path = g_exeFolderReal;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + Plat_SjisToUtf8(fileName ? fileName : "");
}

// Appends line + "\n"; the bytes written, 0 when the file cannot be opened.
static uint32_t AppendLine(const std::string& path, const std::string& line) {
  // Log_WriteDebugLog calls this with lock 0 already held, so the lock must allow the same thread
  // to enter twice.
  AppLockGuard lock(LOCK_STATE);
  FILE* f = fopen(path.c_str(), "ab");
  if (!f) return 0;
  size_t written = fwrite(line.data(), 1, line.size(), f);
  if (fputc('\n', f) != EOF) written++;
  // Buffered data may fail to reach the disk only at fclose, so its failure counts as nothing
  // written.
  if (fclose(f) != 0) return 0;
  return uint32_t(written);
}

void Log_AppendLine(const char* path, const char* line) {
  if (!path || !line) return;
  AppendLine(path, line);
}

// Removes the default file only and leaves the first-write flag and the byte count as they are.
void Log_DeleteDebugLog() {
  std::string path = LogPath(LOG_DEFAULT_NAME);
  AppLockGuard lock(LOCK_STATE);
  remove(path.c_str());
}

// remaining is the budget left before this message. At zero or below the message is still written,
// followed by the warning in the log and then in a box. Returns the bytes added by this call,
// header and newlines included.
uint32_t Log_WriteDebugLog(const char* fileName, uint8_t deleteFirst, int64_t remaining, const char* format,
                           va_list args) {
  std::string path = LogPath(fileName);
  std::string message = FormatV(format ? format : "", args);
  std::string warning;
  if (remaining <= 0) {
    int n = snprintf(nullptr, 0, LOG_BUDGET_WARNING, fileName ? fileName : "");
    warning.assign(size_t(n > 0 ? n : 0) + 1, '\0');
    snprintf(warning.data(), warning.size(), LOG_BUDGET_WARNING, fileName ? fileName : "");
    // Drops the terminating NUL, which must not land in the file.
    warning.resize(warning.size() - 1);
  }
  uint32_t bytes = 0;
  {
    // Lock 0 keeps the first-write flag, the byte count and the file
    // together when several threads write.
    AppLockGuard lock(LOCK_STATE);
    // deleteFirst matters only here, on the first write; later writes append whatever its value.
    if (g_debugLogFirstWrite) {
      if (deleteFirst) remove(path.c_str());
      PlatLocalTime t;
      Plat_LocalTime(&t);
      char header[256];
      snprintf(header, sizeof header, LOG_HEADER, t.year % 100, t.month, t.day, t.hour, t.minute, t.second);
      bytes += AppendLine(path, header);
      g_debugLogFirstWrite = 0;
    }
    bytes += AppendLine(path, message);
    if (!warning.empty()) bytes += AppendLine(path, warning);
    // Added in 64 bits and held at 4294967295, as a wrap to a small number would make the budget
    // look unspent.
    uint64_t total = uint64_t(g_debugLogBytes) + bytes;
    g_debugLogBytes = total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
  }
  // The box waits for the player: shown outside the lock.
  if (remaining <= 0) Err_ShowBox("", LOG_BUDGET_WARNING, fileName ? fileName : "");
  return bytes;
}

uint32_t Log_AppendDebugLog(const char* fileName, uint8_t deleteFirst, const char* format, ...) {
  int64_t remaining;
  {
    AppLockGuard lock(LOCK_STATE);
    // Signed 64-bit, so a log past its budget gives a negative number rather than a huge one: a
    // budget of 100 with 130 bytes written would give -30.
    remaining = int64_t(ERR_DEBUG_LOG_BUDGET) - int64_t(g_debugLogBytes);
  }
  va_list ap;
  va_start(ap, format);
  uint32_t bytes = Log_WriteDebugLog(fileName, deleteFirst, remaining, format, ap);
  va_end(ap);
  return bytes;
}
