// The registry stand-in's values file on arbitrary bytes: a key whose file
// holds the input is read (values of every name the seeds use and the
// default value), then written, which rewrites the whole file from what was
// read. A damaged file is refused whole, never half read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/registry/plat_registry.h"

static FuzzScratch s_store;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    s_store.Make("registry_fuzz");
    Plat_RegSetFolderForTest(s_store.path.c_str());
    return true;
  }();
  (void)ready;
  s_store.Clear();
  const char* key = "Software\\Fuzz";
  // The key exists (made through the store), then its values file is the input.
  uint32_t one = 1;
  if (Plat_RegSetValue(PLAT_REG_CURRENT_USER, key, "made", PLAT_REG_DWORD, &one, 4) != PLAT_REG_OK) abort();
  std::string file = Plat_RegValuesFile(PLAT_REG_CURRENT_USER, key);
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  const char* names[] = {"", "made", "Path", "path", "Volume", "\x83\x41\x83\x43", "list"};
  for (const char* name : names) {
    uint32_t kind = 0;
    std::string value;
    int r = Plat_RegQueryValue(PLAT_REG_CURRENT_USER, key, name, &kind, &value);
    if (r != PLAT_REG_OK && r != PLAT_REG_MISSING && r != PLAT_REG_DAMAGED && r != PLAT_REG_IO) __builtin_trap();
    if (r != PLAT_REG_OK && !value.empty()) __builtin_trap();
  }
  uint64_t q = 0x0102030405060708ull;
  int set = Plat_RegSetValue(PLAT_REG_CURRENT_USER, key, "Volume", PLAT_REG_QWORD, &q, 8);
  if (set == PLAT_REG_OK) {
    uint32_t kind = 0;
    std::string value;
    if (Plat_RegQueryValue(PLAT_REG_CURRENT_USER, key, "Volume", &kind, &value) != PLAT_REG_OK ||
        kind != PLAT_REG_QWORD || value != std::string(reinterpret_cast<const char*>(&q), 8))
      __builtin_trap();
  }
  Plat_RegDeleteValue(PLAT_REG_CURRENT_USER, key, "made");
  return 0;
}
