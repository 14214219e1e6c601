// Commands 7 and 8: comma-separated text files into string arrays.
#include <cstring>
#include <string>
#include <vector>

#include "system/cmd_sys.h"
#include "core/str.h"
#include "resources/res_load.h"
#include "script/args.h"
#include "script/var.h"

namespace {

// One pass over the bytes with the rules both commands share. `field` is
// called with each field (its bytes), `emptyRecord` for each record that
// held nothing; command 8 counts the end of the data as a line end.
struct CsvScan {
  void (*field)(void* ctx, const uint8_t* bytes, size_t length);
  void (*emptyRecord)(void* ctx);
  void* ctx;
};

void Scan(const uint8_t* d, size_t n, const CsvScan& s, bool endIsLineEnd) {
  bool dq = false, sq = false, recordEmpty = true, fieldHasContent = false;
  size_t fieldStart = 0, i = 0;
  while (i < n) {
    uint8_t c = d[i];
    if (c == '"' || c == '\'') {
      (c == '"' ? dq : sq) = !(c == '"' ? dq : sq);
      recordEmpty = false;
      fieldHasContent = true;
      i++;
    } else if (c == ',' && !dq && !sq) {
      s.field(s.ctx, d + fieldStart, i - fieldStart);
      recordEmpty = false;
      fieldHasContent = false;
      fieldStart = ++i;
    } else if (c == '\r' || c == '\n') {
      if (recordEmpty) {
        s.emptyRecord(s.ctx);
      } else {
        s.field(s.ctx, d + fieldStart, i - fieldStart);
      }
      i += (c == '\r' && i + 1 < n && d[i + 1] == '\n') ? 2 : 1;
      dq = false;   // the apostrophe's flag carries over to later records
      recordEmpty = true;
      fieldHasContent = false;
      fieldStart = i;
    } else if ((c == ' ' || c == '\t') && !fieldHasContent) {
      fieldStart = ++i;
    } else {
      // A lead byte as the last byte steps one byte, never past the end.
      i += (Str_IsLead(c) && i + 1 < n) ? 2 : 1;
      recordEmpty = false;
      fieldHasContent = true;
    }
  }
  if (endIsLineEnd && !recordEmpty) s.field(s.ctx, d + fieldStart, n - fieldStart);
}

}  // namespace

void Csv_ReadFields(const uint8_t* data, size_t size, std::vector<std::string>* out) {
  out->clear();
  std::vector<uint8_t> copy(data, data + size);
  copy.push_back('\r');
  copy.push_back('\n');
  CsvScan s{
      [](void* ctx, const uint8_t* b, size_t len) {
        // The field buffer holds 4095 bytes and a NUL: longer fields are cut
        // on a character boundary.
        std::string f(reinterpret_cast<const char*>(b), len);
        if (f.size() > CSV_FIELD_SIZE - 1) f.resize(Str_CharBoundary(f.c_str(), CSV_FIELD_SIZE - 1));
        // A NUL byte in the file ends the element's text, as it does in the
        // field buffer.
        f.resize(strnlen(f.c_str(), f.size()));
        static_cast<std::vector<std::string>*>(ctx)->push_back(std::move(f));
      },
      [](void* ctx) { static_cast<std::vector<std::string>*>(ctx)->emplace_back(); },
      out};
  Scan(copy.data(), copy.size(), s, false);
}

int64_t Csv_CountFields(const uint8_t* data, size_t size) {
  int64_t count = 0;
  CsvScan s{[](void* ctx, const uint8_t*, size_t) { ++*static_cast<int64_t*>(ctx); }, [](void*) {}, &count};
  Scan(data, size, s, true);
  return count;
}

// The file name as the loader takes it: ASCII letters lower-cased and '/'
// turned into '\', double-byte characters untouched.
static bool LoadCsv(const char* name, std::vector<uint8_t>* data) {
  std::string path(name ? name : "");
  Str_LowerAscii(path.data());
  Str_ReplaceChar(path.data(), '/', '\\');
  return Res_LoadWholeFile(path.c_str(), data, true);
}

int Cmd_ReadCsv() {
  if (Vm_FetchArgs(7) != 0) return -1;
  uint8_t file = g_argSlot[0], out = g_argSlot[1];
  std::vector<uint8_t> data;
  if (!LoadCsv(file ? g_argStr[file] : "", &data)) return -1;
  std::vector<std::string> fields;
  Csv_ReadFields(data.data(), data.size(), &fields);
  if (!out) return 0;
  uint32_t id = g_argVarId[out];
  const VarRecord* r = Var_Record(id);
  // Elements past the array's end are dropped.
  int64_t room = r ? r->count : 0;
  for (size_t k = 0; k < fields.size() && int64_t(k) < room; k++) Var_SetString(id, int64_t(k), fields[k].c_str());
  return 0;
}

int Cmd_CountCsvFields() {
  if (Vm_FetchArgs(8) != 0) return -1;
  uint8_t file = g_argSlot[0], out = g_argSlot[2];
  std::vector<uint8_t> data;
  if (!LoadCsv(file ? g_argStr[file] : "", &data)) return -1;
  int64_t count = Csv_CountFields(data.data(), data.size());
  if (out) Var_SetNumber(g_argVarId[out], g_argVarIndex[out], count);
  return 0;
}
