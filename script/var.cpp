// Variable records, element access and array sizing.
#include "script/var.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/err.h"
#include "script/sysvar.h"

// Keeps script variables in a table of heap records indexed by id and refuses an id or index
// outside it before an element is touched. Reads of ids below VAR_FIRST_USER_ID go through
// replaceable getters, while writes go to the record's own arrays. The sizing functions take the
// shape the caller has put in dims and sizes, replace the arrays and move g_varEpoch, so that code
// holding on to element addresses can tell they are stale. The table has to be created first, and
// a record has no elements until one of the allocation functions has run on it.
VarRecord** g_vars = nullptr;
uint32_t g_varCount = 0;

static uint32_t s_lastReport = 0;
static uint32_t s_reportCount = 0;

// The code is recorded before the error module is called, so the test counters are already right
// when that call runs.
void Var_Report(uint32_t code) {
  s_lastReport = code;
  s_reportCount++;
  Err_ReportAtLine(code, 1);
}

void Var_ReportArg(uint32_t code, int64_t arg) {
  s_lastReport = code;
  s_reportCount++;
  Err_ReportAtLineFmt(code, 1, arg);
}

void Var_ReportUnlocated(uint32_t code) {
  s_lastReport = code;
  s_reportCount++;
  Err_Report(code, 1);
}

uint32_t Var_LastReportForTest() { return s_lastReport; }
uint32_t Var_ReportCountForTest() { return s_reportCount; }
void Var_ResetReportsForTest() {
  s_lastReport = 0;
  s_reportCount = 0;
}

// --- Table ---------------------------------------------------------------

static void FreeElements(VarRecord* r) {
  // Needs the old count, so callers change count only after this. The pointers are nulled below,
  // which makes a second call harmless; type and count are left to the caller.
  if (r->strings) {
    for (int64_t i = 0; i < r->count; i++) free(r->strings[i]);
  }
  free(r->strings);
  free(r->caps);
  free(r->ints);
  free(r->floats);
  r->strings = nullptr;
  r->caps = nullptr;
  r->ints = nullptr;
  r->floats = nullptr;
}

uint64_t g_varEpoch = 1;

void Var_DestroyTable() {
  g_varEpoch++;
  if (g_vars) {
    for (uint32_t i = 0; i < g_varCount; i++) {
      // Entries can be null when Var_CreateTable gives up halfway and calls this to clean up.
      if (!g_vars[i]) continue;
      FreeElements(g_vars[i]);
      free(g_vars[i]);
    }
    free(g_vars);
  }
  g_vars = nullptr;
  g_varCount = 0;
}

// The previous table is dropped before count is checked, so a refused count leaves no table at
// all. VAR_MAX_TABLE itself is accepted and gives ids 0 to 65535.
int Var_CreateTable(uint32_t count) {
  g_varEpoch++;
  Var_DestroyTable();
  if (count == 0 || count > VAR_MAX_TABLE) {
    Var_Report(VAR_ERR_ALLOC);
    return -1;
  }
  g_vars = (VarRecord**)calloc(count, sizeof(VarRecord*));
  if (!g_vars) {
    Var_Report(VAR_ERR_ALLOC);
    return -1;
  }
  // Set before the records exist, so that a failure in the loop lets Var_DestroyTable walk the
  // whole table and skip the entries still null.
  g_varCount = count;
  for (uint32_t i = 0; i < count; i++) {
    // A zeroed record has type VAR_TYPE_NONE and count 0, so Element refuses every index on it.
    g_vars[i] = (VarRecord*)calloc(1, sizeof(VarRecord));
    if (!g_vars[i]) {
      Var_DestroyTable();
      Var_Report(VAR_ERR_ALLOC);
      return -1;
    }
  }
  return 0;
}

VarRecord* Var_Record(uint32_t id) {
  if (!g_vars || id >= g_varCount) return nullptr;
  return g_vars[id];
}

// The record when index addresses one of its elements.
static VarRecord* Element(uint32_t id, int64_t index) {
  VarRecord* r = Var_Record(id);
  if (!r || index < 0 || index >= r->count) return nullptr;
  return r;
}

// --- System variables ----------------------------------------------------

// The engine's system variables (script/sysvar.h); tests and fuzz targets
// may put their own getters in front.
static const VarSystemHooks s_defaultHooks = {SysVar_GetInt, SysVar_GetFloat, SysVar_GetString};
static VarSystemHooks s_hooks = s_defaultHooks;
bool g_varSystemIntOwn = true;

void Var_SetSystemHooks(const VarSystemHooks* hooks) {
  // Starting from the defaults drops hooks set earlier and lets a caller replace just some
  // getters; a null member keeps the engine's own.
  s_hooks = s_defaultHooks;
  if (hooks) {
    if (hooks->getInt) s_hooks.getInt = hooks->getInt;
    if (hooks->getFloat) s_hooks.getFloat = hooks->getFloat;
    if (hooks->getString) s_hooks.getString = hooks->getString;
  }
  g_varSystemIntOwn = s_hooks.getInt == s_defaultHooks.getInt;
}

int64_t Var_GetSystemInt(uint32_t id, int64_t index) { return s_hooks.getInt(id, index); }
double Var_GetSystemFloat(uint32_t id, int64_t index) { return s_hooks.getFloat(id, index); }
int Var_GetSystemString(uint32_t id, char* buffer, int64_t index) {
  // The buffer must hold VAR_SYSTEM_STRING_SIZE bytes. It is emptied first in case the getter
  // writes nothing, and its last byte is forced to NUL afterwards so the text always ends inside
  // it.
  buffer[0] = 0;
  s_hooks.getString(id, buffer, index);
  buffer[VAR_SYSTEM_STRING_SIZE - 1] = 0;
  return 0;
}

// --- Reading -------------------------------------------------------------

int64_t Var_GetInt(uint32_t id, int64_t index) {
  VarRecord* r = Element(id, index);
  if (!r) return 0;
  // A system variable also needs a record with an element at index, otherwise the getter is not
  // reached and the result is 0. Its stored type is not looked at here.
  if (id < VAR_FIRST_USER_ID) return Var_GetSystemInt(id, index);
  return r->type == VAR_TYPE_INT ? r->ints[index] : 0;
}

// Nothing is converted: reading a user integer variable through this gives 0.0, just as Var_GetInt
// gives 0 for a float one.
double Var_GetFloat(uint32_t id, int64_t index) {
  VarRecord* r = Element(id, index);
  if (!r) return 0.0;
  if (id < VAR_FIRST_USER_ID) return Var_GetSystemFloat(id, index);
  return r->type == VAR_TYPE_FLOAT ? r->floats[index] : 0.0;
}

const char* Var_ElemGetString(uint32_t id, int64_t index) {
  VarRecord* r = Element(id, index);
  if (!r || r->type != VAR_TYPE_STRING) return nullptr;
  if (id < VAR_FIRST_USER_ID) {
    // The computed value is kept in the variable's own element, so the
    // pointer stays valid until that element is written again.
    char scratch[VAR_SYSTEM_STRING_SIZE];
    Var_GetSystemString(id, scratch, index);
    if (Var_SetString(id, index, scratch) != 0) return nullptr;
  }
  return r->strings[index];
}

// --- Writing -------------------------------------------------------------

int Var_SetNumber(uint32_t id, int64_t index, int64_t value) {
  VarRecord* r = Element(id, index);
  if (!r) return -1;
  if (r->type == VAR_TYPE_INT) {
    r->ints[index] = value;
  } else if (r->type == VAR_TYPE_FLOAT) {
    r->floats[index] = (double)value;
  } else {
    // A wrong type is reported but still returns 0; -1 means only that the element does not exist.
    Var_Report(VAR_ERR_WRONG_TYPE);
  }
  return 0;
}

int Var_SetDouble(uint32_t id, int64_t index, double value) {
  VarRecord* r = Element(id, index);
  if (!r) return -1;
  if (r->type == VAR_TYPE_INT) {
    // Fractions are cut toward zero: 2.9 stores 2 and -2.9 stores -2.
    r->ints[index] = Var_TruncToInt(value);
  } else if (r->type == VAR_TYPE_FLOAT) {
    r->floats[index] = value;
  } else {
    Var_Report(VAR_ERR_WRONG_TYPE);
  }
  return 0;
}

// Stores into an element known to exist in a string variable.
static int StoreString(VarRecord* r, int64_t index, const char* bytes, size_t length) {
  size_t need = length + 1;
  char* buf = r->strings[index];
  if (!buf || r->caps[index] < need) {
    // The result goes to a separate pointer because a failed realloc leaves the old buffer valid,
    // so the element keeps its old text.
    char* grown = (char*)realloc(buf, need);
    if (!grown) {
      Var_Report(VAR_ERR_ALLOC);
      return -1;
    }
    buf = grown;
    r->strings[index] = buf;
    // A 65536-character text needs 65537 bytes and is recorded as 1. The next store then
    // reallocates needlessly, but never writes past the buffer.
    r->caps[index] = (uint16_t)need;   // modulo 65536: only ever below the real size
  }
  if (length) memmove(buf, bytes, length);
  buf[length] = 0;
  return 0;
}

// Refuses a variable of another type silently, where Var_ElemSetStringChecked reports it.
int Var_StoreStringElem(uint32_t id, int64_t index, const char* bytes, size_t length) {
  VarRecord* r = Element(id, index);
  if (!r || r->type != VAR_TYPE_STRING) return -1;
  return StoreString(r, index, bytes, length);
}

int Var_ElemSetStringChecked(uint32_t id, int64_t index, const char* bytes, size_t length) {
  VarRecord* r = Element(id, index);
  if (!r) return -1;
  if (r->type != VAR_TYPE_STRING) {
    Var_Report(VAR_ERR_WRONG_TYPE);
    return -1;
  }
  return StoreString(r, index, bytes, length);
}

int Var_SetString(uint32_t id, int64_t index, const char* text) {
  return Var_ElemSetStringChecked(id, index, text, strlen(text));
}

// Walks the source until an empty or missing element and writes that final 0 too, as an end mark.
// Source "ab", "", "c" writes 2 and 0 and returns 1. The result counts source strings, even where
// the target had no element to take the length.
int64_t Var_StoreStringLengths(uint32_t srcId, int64_t srcIndex, uint32_t dstId, int64_t dstIndex) {
  int64_t stored = 0;
  for (int64_t k = 0;; k++) {
    int64_t i = srcIndex + k;
    const char* s = (srcIndex >= 0 && i >= srcIndex) ? Var_ElemGetString(srcId, i) : nullptr;
    int64_t len = s ? (int64_t)strlen(s) : 0;
    Var_SetNumber(dstId, Var_WrapAdd(dstIndex, k), len);
    if (len == 0) break;
    stored++;
  }
  return stored;
}

// --- Creating and sizing -------------------------------------------------

// Element count of a dims/sizes pair, checked before anything is allocated:
// every size must be 1 or more and the product is stopped as soon as it
// passes the limit, so it never overflows.
static int CountOf(const VarRecord* r, int64_t* out) {
  if (r->dims < 0 || r->dims > VAR_MAX_DIMS) {
    Var_Report(VAR_ERR_BAD_COUNT);
    return -1;
  }
  // With dims 0 the loop does not run, so a scalar has one element.
  int64_t count = 1;
  bool tooMany = false;
  for (int k = 0; k < r->dims; k++) {
    // Read as signed, so a size above INT32_MAX turns negative and is refused as well.
    int32_t size = (int32_t)r->sizes[k];
    if (size <= 0) {
      Var_Report(VAR_ERR_BAD_COUNT);
      return -1;
    }
    // Later sizes are still checked once the limit is passed, so a bad size wins over a large
    // product: 5000, 1000, 0 reports VAR_ERR_BAD_COUNT, not VAR_ERR_TOO_MANY.
    if (!tooMany) {
      count *= size;
      if (count > VAR_MAX_ELEMENTS) tooMany = true;
    }
  }
  if (tooMany) {
    Var_ReportArg(VAR_ERR_TOO_MANY, VAR_MAX_ELEMENTS);
    return -1;
  }
  *out = count;
  return 0;
}

// Changes only the count, not the arrays. The new product must not exceed the elements allocated,
// since Element trusts count as its bound.
int Var_UpdateCount(uint32_t id) {
  VarRecord* r = Var_Record(id);
  if (!r) return -1;
  int64_t count;
  if (CountOf(r, &count) != 0) return -1;
  r->count = count;
  g_varEpoch++;
  return 0;
}

// A failed re-creation leaves the variable undefined (type 0, no elements),
// never a type whose array is missing or shorter than its count.
static void MakeUndefined(VarRecord* r) {
  FreeElements(r);
  r->type = VAR_TYPE_NONE;
  g_varEpoch++;
  r->count = 0;
}

static int AllocNumbers(uint32_t id, uint8_t type, VarValue value) {
  VarRecord* r = Var_Record(id);
  if (!r) return -1;
  int64_t count;
  if (CountOf(r, &count) != 0) {
    MakeUndefined(r);
    return -1;
  }
  FreeElements(r);
  r->type = type;
  g_varEpoch++;
  r->count = count;
  // Integers and doubles both take 8 bytes, so one allocation serves either type. It needs no
  // zeroing because every element is filled below.
  void* array = malloc((size_t)count * 8);
  if (!array) {
    MakeUndefined(r);
    Var_Report(VAR_ERR_ALLOC);
    return -1;
  }
  if (type == VAR_TYPE_INT) {
    r->ints = (int64_t*)array;
    for (int64_t i = 0; i < count; i++) r->ints[i] = value.i;
  } else {
    r->floats = (double*)array;
    for (int64_t i = 0; i < count; i++) r->floats[i] = value.f;
  }
  return 0;
}

int Var_AllocIntArray(uint32_t id, int64_t value) {
  VarValue v;
  v.i = value;
  return AllocNumbers(id, VAR_TYPE_INT, v);
}

int Var_AllocFloatArray(uint32_t id, VarValue value) { return AllocNumbers(id, VAR_TYPE_FLOAT, value); }

int Var_AllocStringArray(uint32_t id, const char* text, size_t capacity) {
  VarRecord* r = Var_Record(id);
  if (!r) return -1;
  int64_t count;
  if (CountOf(r, &count) != 0) {
    MakeUndefined(r);
    return -1;
  }
  FreeElements(r);
  r->type = VAR_TYPE_STRING;
  g_varEpoch++;
  r->count = 0;   // grows as elements get their buffers, so a failure frees only those
  r->strings = (char**)calloc((size_t)count, sizeof(char*));
  r->caps = (uint16_t*)calloc((size_t)count, sizeof(uint16_t));
  if (!r->strings || !r->caps) {
    MakeUndefined(r);
    Var_Report(VAR_ERR_ALLOC);
    return -1;
  }
  // The old elements are already freed here, so text must not point into this same variable.
  size_t length = strlen(text);
  // Capacity includes the NUL: "abc" with capacity 10 gets 10 bytes, with capacity 3 it gets 4.
  size_t size = capacity > length ? capacity : length + 1;
  for (int64_t i = 0; i < count; i++) {
    char* buf = (char*)malloc(size);
    if (!buf) {
      MakeUndefined(r);
      Var_Report(VAR_ERR_ALLOC);
      return -1;
    }
    memcpy(buf, text, length + 1);
    r->strings[i] = buf;
    r->caps[i] = (uint16_t)size;
    r->count = i + 1;
  }
  return 0;
}

int Var_Resize1D(uint32_t id, int64_t newSize) {
  VarRecord* r = Var_Record(id);
  // A missing or undefined variable has nothing to resize and counts as success.
  if (!r || r->type == VAR_TYPE_NONE) return 0;
  if (r->dims != 1) return -1;   // the caller reports its own message
  // The limit is checked before anything is allocated or copied.
  if (newSize <= 0) {
    Var_Report(VAR_ERR_BAD_COUNT);
    return -1;
  }
  if (newSize > VAR_MAX_ELEMENTS) {
    Var_ReportArg(VAR_ERR_TOO_MANY, VAR_MAX_ELEMENTS);
    return -1;
  }
  int64_t oldSize = r->count;
  // Elements that survive: 5 to 3 keeps 3, and 3 to 5 also keeps 3 and adds two zero or empty
  // ones.
  int64_t keep = oldSize < newSize ? oldSize : newSize;
  if (r->type == VAR_TYPE_INT || r->type == VAR_TYPE_FLOAT) {
    // Allocated before the old array is freed, so a failure leaves the variable unchanged.
    void* array = calloc((size_t)newSize, 8);
    if (!array) {
      Var_Report(VAR_ERR_ALLOC);
      return -1;
    }
    if (r->type == VAR_TYPE_INT) {
      memcpy(array, r->ints, (size_t)keep * 8);
      free(r->ints);
      r->ints = (int64_t*)array;
    } else {
      memcpy(array, r->floats, (size_t)keep * 8);
      free(r->floats);
      r->floats = (double*)array;
    }
  } else {
    char** strings = (char**)calloc((size_t)newSize, sizeof(char*));
    uint16_t* caps = (uint16_t*)calloc((size_t)newSize, sizeof(uint16_t));
    bool ok = strings && caps;
    for (int64_t i = keep; ok && i < newSize; i++) {
      // New elements get a real one-byte empty string, so reading them yields text rather than
      // null.
      strings[i] = (char*)calloc(1, 1);
      caps[i] = 1;
      if (!strings[i]) ok = false;
    }
    if (!ok) {
      if (strings) {
        // Slots below keep are still null here, and so are those the loop never reached, which
        // free accepts.
        for (int64_t i = keep; i < newSize; i++) free(strings[i]);
      }
      free(strings);
      free(caps);
      Var_Report(VAR_ERR_ALLOC);
      return -1;
    }
    // Moves the buffer pointers, not the texts, so the new array now owns them. This must follow
    // the last possible failure, or both arrays would own the same buffers.
    memcpy(strings, r->strings, (size_t)keep * sizeof(char*));
    memcpy(caps, r->caps, (size_t)keep * sizeof(uint16_t));
    // Runs only when shrinking, for the strings cut off the end.
    for (int64_t i = keep; i < oldSize; i++) free(r->strings[i]);
    free(r->strings);
    free(r->caps);
    r->strings = strings;
    r->caps = caps;
  }
  // Kept equal to count, so a later CountOf on this record gives the same number.
  r->sizes[0] = (uint32_t)newSize;
  r->count = newSize;
  g_varEpoch++;
  return 0;
}
