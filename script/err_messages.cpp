// Loading the game's error-message file. Kept apart from the reports so that
// code which only reports errors does not pull in the file loader.
#include <vector>

#include "core/err.h"
#include "script/script_files.h"

static const char ERROR_MESSAGE_FILE[] = "ztbin\\zte.zbn";

// A game without its messages cannot say anything about its own errors, so a
// file that is missing or cannot be used is reported with the built-in texts
// (the start-up then ends), never passed over in silence.
int Scr_LoadErrorMessages() {
  std::vector<uint8_t> file;
  if (!Scr_ReadFile(ERROR_MESSAGE_FILE, true, &file)) return -1;
  if (file.size() > UINT32_MAX || !Err_LoadMessageFile(file.data(), uint32_t(file.size()))) {
    Err_ReportFmt(104010, 1, ERROR_MESSAGE_FILE);   // "[%s]ファイルを\n読み込めませんでした。"
    return -1;
  }
  return 0;
}
