// The CSV scanner of commands 7 and 8 on arbitrary bytes: fields are bounded
// and the count never exceeds what the reader stores.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "system/cmd_sys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> fields;
  Csv_ReadFields(data, size, &fields);
  int64_t count = Csv_CountFields(data, size);
  for (const std::string& f : fields)
    if (f.size() > CSV_FIELD_SIZE - 1) abort();
  // Every counted field is stored by the reader (which also stores empty
  // records and the record its appended line end may add).
  if (count < 0 || uint64_t(count) > fields.size()) abort();
  return 0;
}
