// The engine's command line on arbitrary arguments: the copy into the
// argument table (at most its size, the rest empty) and the screen-saver
// options with their window ids.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "display/saver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments separated by NUL bytes, the program name first.
  std::vector<std::string> words = {"engine"};
  std::string cur;
  for (size_t i = 0; i < size && words.size() < 40; i++) {
    if (data[i] == 0) {
      words.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(char(data[i]));
    }
  }
  words.push_back(cur);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  g_argc = int(words.size());
  g_argv = argv.data();
  Cfg_CopyArguments();
  for (int i = 0; i < APP_MAX_ARGS; i++)
    if (!g_args[i]) __builtin_trap();
  std::vector<const char*> rest;
  for (size_t i = 1; i < words.size(); i++) rest.push_back(words[i].c_str());
  uint64_t parent = 0;
  SaverAction a = Wnd_SaverParseCommandLine(int(rest.size()), rest.data(), &parent);
  if (a != SAVER_RUN && a != SAVER_PREVIEW && a != SAVER_EXIT && a != SAVER_ABOUT) __builtin_trap();
  for (const char* w : rest) (void)Wnd_SaverParseWindowId(w);
  g_argc = 0;
  g_argv = nullptr;
  return 0;
}
