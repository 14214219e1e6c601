// The integer text calculator on arbitrary text, with and without a
// terminating NUL inside the first 1024 bytes.
#include <cstdint>
#include <string>

#include "system/cmd_math.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  volatile int64_t v = Expr_TextCalc(text.c_str());
  (void)v;
  return 0;
}
