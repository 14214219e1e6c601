// The user-folders file of the desktop (user-dirs.dirs) on arbitrary bytes:
// the documents folder taken from it is an absolute path, else the fallback
// under the home folder, and the file is only read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/file/plat_file.h"

static FuzzScratch s_config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    s_config.Make("xdg_folders_fuzz");
    setenv("XDG_CONFIG_HOME", s_config.path.c_str(), 1);
    setenv("HOME", "/home/player", 1);
    return true;
  }();
  (void)ready;
  if (!s_config.Write("user-dirs.dirs", std::vector<uint8_t>(data, data + size))) abort();
  std::string docs = Plat_DocumentsFolder();
  if (docs.empty() || docs[0] != '/') __builtin_trap();
  return 0;
}
