// Creating variables from the kept variable-definition file.
#include <cstdlib>
#include <cstring>

#include "script/eval.h"
#include "script/var.h"

const uint8_t* g_varDefs = nullptr;
uint32_t g_varDefsSize = 0;

void Var_SetDefs(const uint8_t* data, uint32_t size) {
  g_varDefs = data;
  g_varDefsSize = data ? size : 0;
}

constexpr uint32_t DEFS_HEAD = 8;
constexpr uint32_t DEFS_FIRST_RECORD = 10;
constexpr uint32_t DEF_HEADER = 8;

struct VarDef {
  int8_t scope;
  uint8_t category;
  uint16_t script;
  uint16_t id;
  int8_t type;
  int8_t dims;
  const uint8_t* sizes;    // dims little-endian u32
  const uint8_t* value;    // 8 bytes, or u16 length + bytecode
  uint16_t exprLength;
  uint32_t size;           // whole record
};

static uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Reads the record at pos, checking it against what is left of the file.
// The id is compared with the table first, as a definition for a variable
// the table lacks is the one error the walk names; a record that is cut
// short or has an impossible type or dimension count gets the same report.
static bool ReadDef(uint32_t pos, VarDef* d) {
  uint32_t left = g_varDefsSize - pos;
  if (left < DEF_HEADER) return false;
  const uint8_t* p = g_varDefs + pos;
  d->scope = (int8_t)p[0];
  d->category = p[1];
  d->script = Le16(p + 2);
  d->id = Le16(p + 4);
  d->type = (int8_t)p[6];
  d->dims = (int8_t)p[7];
  if (d->id >= g_varCount) return false;
  if (d->dims < 0 || d->dims > VAR_MAX_DIMS) return false;
  if (d->type < VAR_TYPE_INT || d->type > VAR_TYPE_STRING) return false;
  uint32_t size = DEF_HEADER + 4u * (uint32_t)d->dims;
  if (left < size) return false;
  d->sizes = p + DEF_HEADER;
  d->value = p + size;
  d->exprLength = 0;
  if (d->type == VAR_TYPE_STRING) {
    if (left < size + 2) return false;
    d->exprLength = Le16(p + size);
    size += 2 + d->exprLength;
  } else {
    size += 8;
  }
  if (left < size) return false;
  d->size = size;
  return true;
}

static int CreateFromDef(const VarDef* d, char* scratch) {
  VarRecord* r = g_vars[d->id];
  r->category = d->category;
  r->dims = d->dims;
  for (int k = 0; k < d->dims; k++) r->sizes[k] = Le32(d->sizes + 4 * k);
  VarValue v;
  memcpy(&v, d->value, 8 * (d->type != VAR_TYPE_STRING));
  switch (d->type) {
    case VAR_TYPE_INT:
      r->type = VAR_TYPE_INT;
      g_varEpoch++;
      return Var_AllocIntArray(d->id, v.i);
    case VAR_TYPE_FLOAT:
      r->type = VAR_TYPE_FLOAT;
      g_varEpoch++;
      return Var_AllocFloatArray(d->id, v);
    default: {
      r->type = VAR_TYPE_STRING;
      g_varEpoch++;
      scratch[0] = 0;
      uint32_t len = Expr_EvalString(scratch, d->value + 2, d->exprLength);
      return Var_AllocStringArray(d->id, scratch, len);
    }
  }
}

// Walks the definitions, creating those select() accepts.
template <typename Select>
static int WalkDefs(Select select) {
  if (!g_varDefs || g_varDefsSize < DEFS_FIRST_RECORD) return 0;
  char* scratch = (char*)malloc(EXPR_STRING_SIZE);
  if (!scratch) {
    Var_Report(VAR_ERR_ALLOC);
    return -1;
  }
  uint16_t records = Le16(g_varDefs + DEFS_HEAD);
  uint32_t pos = DEFS_FIRST_RECORD;
  int result = 0;
  for (uint16_t n = 0; n < records; n++) {
    VarDef d;
    if (!ReadDef(pos, &d)) {
      Var_ReportUnlocated(VAR_ERR_BAD_DEF);
      result = -1;
      break;
    }
    pos += d.size;
    if (!select(d)) continue;
    if (CreateFromDef(&d, scratch) != 0) {
      result = -1;
      break;
    }
  }
  free(scratch);
  return result;
}

int Var_InitFromDefs(int32_t scope) {
  return WalkDefs([scope](const VarDef& d) {
    if (scope == -1) return d.scope == VAR_SCOPE_GLOBAL || d.scope == VAR_SCOPE_GLOBAL_KEEP;
    return d.scope == VAR_SCOPE_LOCAL && d.script == scope;
  });
}

int Var_ReinitByMask(int32_t selector, uint32_t intMask, uint32_t floatMask, uint32_t stringMask) {
  return WalkDefs([=](const VarDef& d) {
    if (selector != -1 || d.scope != VAR_SCOPE_GLOBAL) return false;
    // Categories outside 1..4 match no mask bit.
    if (d.category < 1 || d.category > 4) return false;
    uint32_t mask = d.type == VAR_TYPE_INT ? intMask : d.type == VAR_TYPE_FLOAT ? floatMask : stringMask;
    return ((mask >> (d.category - 1)) & 1) != 0;
  });
}
