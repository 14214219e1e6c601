// The script assembler on arbitrary source text: it either reports an error
// or builds a complete compiled set, never crashes or hangs.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/script_harness.h"
#include "tools/lib/script_asm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AsmCommandTable table;
  static bool loaded = [] {
    std::string error;
    return Asm_ReadCommandTable((Harness_SourceRoot() + "/tools/commands.txt").c_str(), &table,
                                &error);
  }();
  if (!loaded || size > 65536) return 0;
  AsmProgram program;
  std::string error;
  if (Asm_Assemble(std::string(reinterpret_cast<const char*>(data), size), table, &program, &error)) {
    AsmFiles files = Asm_BuildFiles(program);
    (void)files;
  }
  return 0;
}
