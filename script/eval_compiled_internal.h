// The decoded form of expressions, shared by the evaluator's decoded path
// and the command plans that run integer expressions inline.
#pragma once
#include <cstdint>
#include <vector>

#include "script/eval.h"
#include "script/eval_compiled.h"
#include "script/eval_internal.h"
#include "script/sysvar.h"
#include "script/var.h"

// Instructions of the general form.
enum : uint8_t {
  XI_PUSH_INT,      // i
  XI_PUSH_DOUBLE,   // f
  XI_PUSH_STRING,   // text at strOffset in the program's strings, length operandLength
  XI_VAR,           // H: id, kind
  XI_CALL,          // the full table's handler of the record, with its operand
  XI_FAIL,          // a record that does not lie in the expression
};

struct ExprInsn {
  uint8_t op;
  uint8_t kind;
  uint16_t operandLength;
  uint32_t id;
  union {
    int64_t i;
    double f;
    uint32_t strOffset;
  };
  const uint8_t* operand;
  uint8_t opcode;   // XI_CALL: the record's opcode
};

// Instructions of the integer form; pos is the stack entry they write.
enum : uint8_t {
  FI_CONST,        // s[pos] = value
  FI_VAR,          // s[pos] = element 0 of id
  FI_INDEX_BEGIN,  // s[pos] = 0 (the list's placeholder)
  FI_INDEX_END,    // s[pos] = element of id at indices s[pos+1 .. pos+n]
  FI_NEGATE,
  FI_ADD, FI_SUB, FI_MUL, FI_DIV, FI_MOD,
  FI_EQ, FI_NE, FI_GT, FI_LT, FI_GE, FI_LE,
  FI_BIT_AND, FI_BIT_OR, FI_BIT_XOR, FI_AND, FI_OR,
  // Fused forms: an operator whose right operand is a constant or a
  // variable pushed just before it.
  FI_ADD_K, FI_SUB_K, FI_MUL_K, FI_MOD_K, FI_EQ_K, FI_NE_K, FI_GT_K, FI_LT_K, FI_GE_K, FI_LE_K,
  FI_ADD_V, FI_SUB_V, FI_MUL_V,
  FI_END,
};

struct ExprFastInsn {
  uint8_t op;
  uint8_t n;          // FI_INDEX_END: index count
  uint8_t depth;      // FI_INDEX_END: open lists after it
  uint16_t pos;
  uint32_t id;
  int64_t value;      // constant, or the variable id of a fused variable operand
};

// The accumulator form: an integer form whose operators each take the
// result so far and a constant or a variable, run with the value in a
// register. Binary operators are XA_BINARY + 4 * (FI_x - FI_ADD) + form.
enum : uint8_t {
  XA_FORM_K = 0,      // acc = acc op k
  XA_FORM_V = 1,      // acc = acc op variable
  XA_FORM_RK = 2,     // acc = k op acc
  XA_FORM_RV = 3,     // acc = variable op acc
  XA_BINARY = 0,      // 16 operators x 4 forms
  XA_LOAD_K = 64,
  XA_LOAD_V,
  XA_NEGATE,
  XA_INDEX,           // acc = element of id at index acc (one index)
  XA_FLAT,            // acc = the flat element number of id at index acc
  XA_MOD_M,           // acc = acc % id, by multiplying: k and b:a hold Expr_ModMultiplier(id)
  XA_CALL_SLOT,       // acc = element of the call-slot variable id (53 or 60) at index acc (one index)
  XA_CALL_SLOT_K,     // acc = element of the call-slot variable id at index k
  XA_INDEX_V,         // acc = element of id at the index variable a (one index)
  XA_FLAT_V,          // acc = the flat element number of id at the index variable a
  XA_PUSH,            // the spill stack takes acc (the result so far waits for the other side)
  XA_POP_BINARY,      // 16 operators: acc = (spill stack's top, popped) op acc
  XA_END = XA_POP_BINARY + 16,
};

struct ExprAccInsn {
  uint8_t op;
  uint8_t aux;      // statements of command plans: the assignment operator
  uint32_t id;
  uint32_t pc;      // command plans: the command the instruction belongs to
  uint32_t a, b;    // command plans: statement operands
  union {
    int64_t k;
    double fk;      // command plans: a float constant
    int64_t* slot;  // command plans: element 0 of the variable id, resolved
    double* fslot;  // command plans: element 0 of the float variable id, resolved
    const ExprProgram* program;   // command plans: a program run by one of its own forms
    const struct CmdCall* call;   // command plans: a call's or return's arguments
  };
  union {
    int64_t* slot2;   // command plans: element 0 of a second variable (a), resolved
    double* fslot2;
  };
};

// The accumulator form's operations, for threaded runners: EXPR_ACC_TABLE
// lists the label addresses in operation order (up to the last popping
// operator), and EXPR_ACC_OPS(NEXT, FAIL, READ, READ2) defines those labels over
// the locals f (the instruction), acc and spill (the top of a stack of
// EXPR_ACC_SPILL entries), going on with NEXT and running FAIL where an
// index fails its check; READ is the value of the variable an instruction
// names, READ2 the value of the index variable (a) of XA_INDEX_V and
// XA_FLAT_V. A command's code pushes and pops as many entries.
#define EXPR_ACC_BIN4(name) &&l_##name##_k, &&l_##name##_v, &&l_##name##_rk, &&l_##name##_rv
#define EXPR_ACC_TABLE                                                                                             \
  EXPR_ACC_BIN4(add), EXPR_ACC_BIN4(sub), EXPR_ACC_BIN4(mul), EXPR_ACC_BIN4(div), EXPR_ACC_BIN4(mod),               \
      EXPR_ACC_BIN4(eq), EXPR_ACC_BIN4(ne), EXPR_ACC_BIN4(gt), EXPR_ACC_BIN4(lt), EXPR_ACC_BIN4(ge),                \
      EXPR_ACC_BIN4(le), EXPR_ACC_BIN4(bit_and), EXPR_ACC_BIN4(bit_or), EXPR_ACC_BIN4(bit_xor), EXPR_ACC_BIN4(and), \
      EXPR_ACC_BIN4(or), &&l_load_k, &&l_load_v, &&l_negate, &&l_index, &&l_flat, &&l_mod_m, &&l_call_slot,  \
      &&l_call_slot_k, &&l_index_v, &&l_flat_v, &&l_push, &&l_add_p, &&l_sub_p, &&l_mul_p, &&l_div_p, &&l_mod_p,    \
      &&l_eq_p, &&l_ne_p, &&l_gt_p, &&l_lt_p, &&l_ge_p, &&l_le_p, &&l_bit_and_p, &&l_bit_or_p, &&l_bit_xor_p,         \
      &&l_and_p, &&l_or_p
#define EXPR_ACC_BIN(name, expr, NEXT, READ)    \
  l_##name##_k : {                              \
    int64_t a = acc, b = f->k;                  \
    acc = (expr);                               \
    NEXT;                                       \
  }                                             \
  l_##name##_v : {                              \
    int64_t a = acc, b = READ;                  \
    acc = (expr);                               \
    NEXT;                                       \
  }                                             \
  l_##name##_rk : {                             \
    int64_t a = f->k, b = acc;                  \
    acc = (expr);                               \
    NEXT;                                       \
  }                                             \
  l_##name##_rv : {                             \
    int64_t a = READ, b = acc;                  \
    acc = (expr);                               \
    NEXT;                                       \
  }                                             \
  l_##name##_p : {                              \
    int64_t a = *--spill, b = acc;              \
    acc = (expr);                               \
    NEXT;                                       \
  }
#define EXPR_ACC_OPS(NEXT, FAIL, READ, READ2)                        \
  EXPR_ACC_BIN(add, Var_WrapAdd(a, b), NEXT, READ)                   \
  EXPR_ACC_BIN(sub, Var_WrapSub(a, b), NEXT, READ)                   \
  EXPR_ACC_BIN(mul, Var_WrapMul(a, b), NEXT, READ)                   \
  EXPR_ACC_BIN(div, b == 0 ? 0 : Var_SafeDiv(a, b), NEXT, READ)      \
  EXPR_ACC_BIN(mod, b == 0 ? 0 : Var_SafeMod(a, b), NEXT, READ)      \
  EXPR_ACC_BIN(eq, a == b, NEXT, READ)                               \
  EXPR_ACC_BIN(ne, a != b, NEXT, READ)                               \
  EXPR_ACC_BIN(gt, a > b, NEXT, READ)                                \
  EXPR_ACC_BIN(lt, a < b, NEXT, READ)                                \
  EXPR_ACC_BIN(ge, a >= b, NEXT, READ)                               \
  EXPR_ACC_BIN(le, a <= b, NEXT, READ)                               \
  EXPR_ACC_BIN(bit_and, a & b, NEXT, READ)                           \
  EXPR_ACC_BIN(bit_or, a | b, NEXT, READ)                            \
  EXPR_ACC_BIN(bit_xor, a ^ b, NEXT, READ)                           \
  EXPR_ACC_BIN(and, Expr_Truth(a) && Expr_Truth(b), NEXT, READ)      \
  EXPR_ACC_BIN(or, Expr_Truth(a) || Expr_Truth(b), NEXT, READ)       \
  l_load_k : acc = f->k;                                             \
  NEXT;                                                              \
  l_load_v : acc = READ;                                             \
  NEXT;                                                              \
  l_negate : acc = Var_WrapSub(0, acc);                              \
  NEXT;                                                              \
  l_index : {                                                        \
    const VarRecord* r = g_vars[f->id];                              \
    int64_t e;                                                       \
    if (!Expr_Flat1(r, acc, &e)) FAIL;                               \
    acc = e >= 0 && e < r->count ? r->ints[e] : 0;                   \
    NEXT;                                                            \
  }                                                                  \
  l_flat : {                                                         \
    int64_t e;                                                       \
    if (!Expr_Flat1(g_vars[f->id], acc, &e)) FAIL;                   \
    acc = e;                                                         \
    NEXT;                                                            \
  }                                                                  \
  l_mod_m : acc = Expr_ModBy(acc, f->id, uint64_t(f->k), uint64_t(f->a) | uint64_t(f->b) << 32); \
  NEXT;                                                              \
  l_call_slot : {                                                    \
    int64_t e;                                                       \
    if (!Expr_Flat1(g_vars[f->id], acc, &e)) FAIL;                   \
    acc = Expr_CallSlotRead(f->id, e);                               \
    NEXT;                                                            \
  }                                                                  \
  l_call_slot_k : {                                                  \
    int64_t e;                                                       \
    if (!Expr_Flat1(g_vars[f->id], f->k, &e)) FAIL;                  \
    acc = Expr_CallSlotRead(f->id, e);                               \
    NEXT;                                                            \
  }                                                                  \
  l_index_v : {                                                      \
    const VarRecord* r = g_vars[f->id];                              \
    int64_t e;                                                       \
    if (!Expr_Flat1(r, READ2, &e)) FAIL;                             \
    acc = e >= 0 && e < r->count ? r->ints[e] : 0;                   \
    NEXT;                                                            \
  }                                                                  \
  l_flat_v : {                                                       \
    int64_t e;                                                       \
    if (!Expr_Flat1(g_vars[f->id], READ2, &e)) FAIL;                 \
    acc = e;                                                         \
    NEXT;                                                            \
  }                                                                  \
  l_push : *spill++ = acc;                                           \
  NEXT;

// The remainder by a divisor d of 2 to 2^32 - 1 as a % d gives it, from the
// 128-bit multiplier m = ceil(2^128 / d) in two halves: the fraction
// |a| * m / 2^128 keeps the remainder in its top bits, which a product with
// d brings out (exact for every 64-bit |a| while d has at most 32 bits).
// Dividing takes several times as long.
inline void Expr_ModMultiplier(uint32_t d, uint64_t* low, uint64_t* high) {
  unsigned __int128 m = ~(unsigned __int128)0 / d + 1;
  *low = uint64_t(m);
  *high = uint64_t(m >> 64);
}

inline int64_t Expr_ModBy(int64_t a, uint32_t d, uint64_t mLow, uint64_t mHigh) {
  uint64_t n = a < 0 ? 0 - uint64_t(a) : uint64_t(a);
  unsigned __int128 low = (unsigned __int128)mLow * n;   // the fraction m * n mod 2^128
  uint64_t fLow = uint64_t(low);
  uint64_t fHigh = uint64_t(low >> 64) + mHigh * n;
  unsigned __int128 top = (((unsigned __int128)fLow * d) >> 64) + (unsigned __int128)fHigh * d;
  uint64_t r = uint64_t(top >> 64);
  return a < 0 ? int64_t(0 - r) : int64_t(r);
}

// The float form: an expression of constants, plain user variables (element
// 0, integer or float) and the numeric operators, as the float stack runs
// it (modes 2 and 4 outside index lists); pos is the entry written.
enum : uint8_t {
  FF_CONST,     // s[pos] = k
  FF_VAR,       // s[pos] = element 0 of id as a double
  FF_NEGATE,
  FF_ADD, FF_SUB, FF_MUL, FF_DIV,
  FF_KEEP,      // % and the bitwise operators: the left operand stays
  FF_EQ, FF_NE, FF_GT, FF_LT, FF_GE, FF_LE, FF_AND, FF_OR,
  FF_END,
};

struct ExprFloatInsn {
  uint8_t op;
  uint16_t pos;
  uint32_t id;
  double k;
};

constexpr uint32_t EXPR_GUARD_VARS = 8;
// Results so far an accumulator form keeps while it computes the other side.
constexpr uint32_t EXPR_ACC_SPILL = 8;

struct ExprProgram {
  uint8_t* bytes;             // copy of the expression
  uint32_t length;
  std::vector<ExprInsn> insns;
  std::vector<char> strings;  // decoded literals
  // The integer form, when the whole expression has one.
  bool intForm;
  std::vector<ExprFastInsn> fast;
  std::vector<uint32_t> intVars;   // ids that must be integer user variables (while decoding)
  uint32_t guard[EXPR_GUARD_VARS];  // the distinct ones
  uint32_t guardCount;
  mutable uint64_t guardEpoch;     // the variable epoch at which the guard last held
  uint32_t lastIndexCount;         // index count of the last list closed
  uint32_t height;                 // stack entries the integer form writes
  // The accumulator form of the value, and for an element target of one
  // index the form that ends with the element's number (empty when the
  // integer form has none).
  std::vector<ExprAccInsn> acc;
  std::vector<ExprAccInsn> accTarget;
  // The float form (ends in FF_END), when the whole expression has one.
  bool floatForm;
  std::vector<ExprFloatInsn> floatCode;
  // Whether the integer form ends by closing an index list.
  bool elementTarget;
  // A one-record target naming a user variable.
  bool userTarget;
  uint8_t targetKind;
  uint32_t targetId;
};

// What the builders of accumulator code keep of the stack form they
// rewrite, one entry per stack entry: a constant, a variable, the value in
// the accumulator, an open index list, or a value on the spill stack. A
// value is pushed onto the spill stack only from the accumulator, which
// holds the topmost value not yet consumed, so the spilled values lie in
// the stack in the order they were pushed.
enum : uint8_t { EXPR_ACC_CONST, EXPR_ACC_VAR, EXPR_ACC_HELD, EXPR_ACC_LIST, EXPR_ACC_SPILLED };

template <typename K>
struct ExprAccStack {
  struct Entry {
    uint8_t kind;
    uint32_t id;
    K k;
  };
  std::vector<Entry> entries;
  bool accLive = false;
  uint32_t spilled = 0;

  // Brings the top entry into the accumulator: push() moves the value the
  // accumulator holds to the spill stack first, load(entry) loads. False
  // when the top is a list or spilled, or the spill stack is full.
  template <typename Push, typename Load>
  bool LoadTop(Push push, Load load) {
    Entry& e = entries.back();
    if (e.kind == EXPR_ACC_HELD) return true;
    if (e.kind == EXPR_ACC_LIST || e.kind == EXPR_ACC_SPILLED) return false;
    if (accLive) {
      if (spilled == EXPR_ACC_SPILL) return false;
      for (Entry& held : entries)
        if (held.kind == EXPR_ACC_HELD) held.kind = EXPR_ACC_SPILLED;
      push();
      spilled++;
    }
    load(e);
    e.kind = EXPR_ACC_HELD;
    accLive = true;
    return true;
  }

  // How an operator on the top two entries runs, which become one value in
  // the accumulator: ORDER_POP, (the spill stack's top) op acc; ORDER_RIGHT,
  // acc op *operand; ORDER_LEFT, *operand op acc.
  enum Order { ORDER_FAIL, ORDER_POP, ORDER_RIGHT, ORDER_LEFT };
  template <typename Push, typename Load>
  Order Binary(Push push, Load load, Entry* operand) {
    if (entries.size() < 2) return ORDER_FAIL;
    const Entry a = entries[entries.size() - 2], b = entries.back();
    if (a.kind == EXPR_ACC_LIST || b.kind == EXPR_ACC_LIST || b.kind == EXPR_ACC_SPILLED) return ORDER_FAIL;
    if (a.kind == EXPR_ACC_SPILLED) {
      if (!LoadTop(push, load)) return ORDER_FAIL;
      spilled--;
      entries.pop_back();
      entries.back() = {EXPR_ACC_HELD, 0, K()};
      return ORDER_POP;
    }
    entries.pop_back();
    if (a.kind == EXPR_ACC_HELD) {
      *operand = b;
      return ORDER_RIGHT;
    }
    if (b.kind == EXPR_ACC_HELD) {
      entries.back() = b;
      *operand = a;
      return ORDER_LEFT;
    }
    if (!LoadTop(push, load)) return ORDER_FAIL;   // the left side
    *operand = b;
    return ORDER_RIGHT;
  }
};

// Entries of the stacks of callers that run the integer form on their own
// (integer forms that need more run on the evaluator's).
constexpr uint32_t EXPR_LOCAL_STACK = 32;

// The call slots' integer parameters and results: system variables whose
// elements the integer form reads (through the system read hook, as the
// evaluator does). Reading them changes nothing, so a run that stops part
// way and starts again through the evaluator reads the same.
inline bool Expr_IntCallSlots(uint32_t id) { return id == 53 || id == 60; }

// Element e of call-slot variable id as the system read gives it: from the
// running task's frame while no hook stands in front of the engine's getter.
inline int64_t Expr_CallSlotRead(uint32_t id, int64_t e) {
  return g_varSystemIntOwn ? SysVar_CallSlotInt(id, e) : Var_GetSystemInt(id, e);
}

inline const VarRecord* Expr_IntRecord(uint32_t id) {
  if (!g_vars || id >= g_varCount) return nullptr;
  const VarRecord* r = g_vars[id];
  return r && r->type == VAR_TYPE_INT ? r : nullptr;
}

inline int64_t Expr_Element0(uint32_t id) {
  const VarRecord* r = g_vars[id];
  return r->count > 0 ? r->ints[0] : 0;
}

// True when every variable the integer form names is an integer user
// variable now.
inline bool Expr_IntVarsHold(const ExprProgram* p) {
  if (p->guardEpoch == g_varEpoch) return true;
  for (uint32_t k = 0; k < p->guardCount; k++)
    if (!Expr_IntRecord(p->guard[k])) return false;
  p->guardEpoch = g_varEpoch;
  return true;
}

// The flat element number of r at a single index (the others 0), as an
// index list of one closes; false where that list fails its check.
inline bool Expr_Flat1(const VarRecord* r, int64_t index, int64_t* flat) {
  if (r->dims == 1) {   // the common case, without the loop
    if (index < 0 || index >= int64_t(r->sizes[0])) return false;
    *flat = index;
    return true;
  }
  if (r->dims < 1 || r->dims > VAR_MAX_DIMS) return false;
  uint64_t f = 0;
  for (int k = 0; k < r->dims; k++) {
    int64_t i = k == 0 ? index : 0;
    if (i < 0 || i >= int64_t(r->sizes[k])) return false;
    f = f * r->sizes[k] + uint64_t(i);
  }
  *flat = int64_t(f);
  return true;
}

// A float that is not a number counts as false, as the evaluator's logical
// operators take it.
inline bool Expr_FloatTruth(double f) { return f == f && f != 0.0; }

// Runs the float form; false, having changed nothing, where the
// record-by-record run would not give a number from its variables alone (a
// variable missing, or neither an integer nor a float variable now): the
// caller then takes the evaluator's path.
inline bool Expr_RunFloat(const ExprProgram* p, double* out) {
  double s[EXPR_LOCAL_STACK];
  for (const ExprFloatInsn* f = p->floatCode.data();; f++) {
    double* x = s + f->pos;
    switch (f->op) {
      case FF_CONST: *x = f->k; break;
      case FF_VAR: {
        if (!g_vars || f->id >= g_varCount || !g_vars[f->id]) return false;
        const VarRecord* r = g_vars[f->id];
        if (r->type == VAR_TYPE_FLOAT) *x = r->count > 0 ? r->floats[0] : 0.0;
        else if (r->type == VAR_TYPE_INT) *x = r->count > 0 ? double(r->ints[0]) : 0.0;
        else return false;
        break;
      }
      case FF_NEGATE: *x = -*x; break;
      case FF_ADD: *x = x[0] + x[1]; break;
      case FF_SUB: *x = x[0] - x[1]; break;
      case FF_MUL: *x = x[0] * x[1]; break;
      case FF_DIV: *x = (x[1] == 0.0 || x[1] != x[1]) ? 0.0 : x[0] / x[1]; break;
      case FF_KEEP: break;
      case FF_EQ: *x = x[0] == x[1] ? 1.0 : 0.0; break;
      case FF_NE: *x = x[0] != x[1] ? 1.0 : 0.0; break;
      case FF_GT: *x = x[0] > x[1] ? 1.0 : 0.0; break;
      case FF_LT: *x = x[0] < x[1] ? 1.0 : 0.0; break;
      case FF_GE: *x = x[0] >= x[1] ? 1.0 : 0.0; break;
      case FF_LE: *x = x[0] <= x[1] ? 1.0 : 0.0; break;
      case FF_AND: *x = Expr_FloatTruth(x[0]) && Expr_FloatTruth(x[1]) ? 1.0 : 0.0; break;
      case FF_OR: *x = Expr_FloatTruth(x[0]) || Expr_FloatTruth(x[1]) ? 1.0 : 0.0; break;
      default: *out = s[0]; return true;
    }
  }
}

// Runs an accumulator form; false when an index fails its check. Its
// variables are integer user variables (checked before).
bool Expr_RunAcc(const ExprAccInsn* code, int64_t* out);

// Leaves the evaluator's stack as the record-by-record run leaves it when
// the list closed by f fails its check, then reports.
int Expr_FailIndex(const ExprFastInsn& f, uint32_t code);

inline bool Expr_Truth(int64_t v) { return v != 0; }

// Where an integer run ended: the last variable read and its element.
struct ExprIntRunEnd {
  uint32_t lastId;
  int64_t lastIndex;
};

// Runs the integer form on the stack s. Every variable it names is an
// integer user variable (checked before), so every entry is an integer with
// no string and its float half is the integer's value: only the integer
// half is written while running. The list ends in FI_END; each instruction
// jumps straight to the next one's code. An index list that fails its check
// reports as the record-by-record run would (REPORT, on the evaluator's own
// stack) or ends the run with -1 having written nothing outside s.
template <bool REPORT>
inline int Expr_RunIntOn(const ExprProgram* p, int64_t* const s, ExprIntRunEnd* end) {
  static const void* const code[] = {
      &&l_const, &&l_var, &&l_index_begin, &&l_index_end, &&l_negate, &&l_add, &&l_sub, &&l_mul, &&l_div,
      &&l_mod, &&l_eq, &&l_ne, &&l_gt, &&l_lt, &&l_ge, &&l_le, &&l_bit_and, &&l_bit_or, &&l_bit_xor,
      &&l_and, &&l_or, &&l_add_k, &&l_sub_k, &&l_mul_k, &&l_mod_k, &&l_eq_k, &&l_ne_k, &&l_gt_k, &&l_lt_k,
      &&l_ge_k, &&l_le_k, &&l_add_v, &&l_sub_v, &&l_mul_v, &&l_end};
  static_assert(sizeof code / sizeof code[0] == FI_END + 1);
  uint32_t lastId = 0;
  int64_t lastIndex = 0;
  const ExprFastInsn* f = p->fast.data();
  int64_t* x;
#define NEXT          \
  do {                \
    f++;              \
    x = s + f->pos;   \
    goto* code[f->op]; \
  } while (0)
  x = s + f->pos;
  goto* code[f->op];
l_const: *x = f->value; NEXT;
// Without REPORT only the list that closes last names the variable and
// element of the run's end (what an element target reads).
l_var:
  *x = Expr_Element0(f->id);
  if constexpr (REPORT) {
    lastId = f->id;
    lastIndex = 0;
  }
  NEXT;
l_index_begin:
  *x = 0;
  if constexpr (REPORT) {
    lastId = f->id;
    lastIndex = 0;
  }
  NEXT;
l_index_end: {
  const VarRecord* r = g_vars[f->id];
  if (REPORT) g_lastVarIndex = lastIndex;
  if (r->dims < 0 || r->dims > VAR_MAX_DIMS || f->n > r->dims) return REPORT ? Expr_FailIndex(*f, EXPR_ERR_DIMS) : -1;
  uint64_t flat = 0;
  for (int k = 0; k < r->dims; k++) {
    int64_t index = 0;
    if (k < f->n) {
      index = x[1 + k];
      if (index < 0 || index >= int64_t(r->sizes[k])) return REPORT ? Expr_FailIndex(*f, EXPR_ERR_INDEX) : -1;
    }
    flat = flat * r->sizes[k] + uint64_t(index);
  }
  int64_t e = int64_t(flat);
  if (f->id >= VAR_FIRST_USER_ID) *x = e >= 0 && e < r->count ? r->ints[e] : 0;
  else *x = Expr_CallSlotRead(f->id, e);
  lastId = f->id;
  lastIndex = e;
  NEXT;
}
l_negate: *x = Var_WrapSub(0, *x); NEXT;
l_add: *x = Var_WrapAdd(x[0], x[1]); NEXT;
l_sub: *x = Var_WrapSub(x[0], x[1]); NEXT;
l_mul: *x = Var_WrapMul(x[0], x[1]); NEXT;
l_div: *x = x[1] == 0 ? 0 : Var_SafeDiv(x[0], x[1]); NEXT;
l_mod: *x = x[1] == 0 ? 0 : Var_SafeMod(x[0], x[1]); NEXT;
l_eq: *x = x[0] == x[1]; NEXT;
l_ne: *x = x[0] != x[1]; NEXT;
l_gt: *x = x[0] > x[1]; NEXT;
l_lt: *x = x[0] < x[1]; NEXT;
l_ge: *x = x[0] >= x[1]; NEXT;
l_le: *x = x[0] <= x[1]; NEXT;
l_bit_and: *x = x[0] & x[1]; NEXT;
l_bit_or: *x = x[0] | x[1]; NEXT;
l_bit_xor: *x = x[0] ^ x[1]; NEXT;
l_and: *x = Expr_Truth(x[0]) && Expr_Truth(x[1]); NEXT;
l_or: *x = Expr_Truth(x[0]) || Expr_Truth(x[1]); NEXT;
// Fused: with REPORT the operand's entry is written too, as its push
// would, and a variable operand is the last variable read.
#define OPERAND(v)                      \
  int64_t k = v;                        \
  if constexpr (REPORT) x[1] = k
#define VAR_READ                        \
  if constexpr (REPORT) {               \
    lastId = f->id;                     \
    lastIndex = 0;                      \
  }
l_add_k: { OPERAND(f->value); *x = Var_WrapAdd(*x, k); NEXT; }
l_sub_k: { OPERAND(f->value); *x = Var_WrapSub(*x, k); NEXT; }
l_mul_k: { OPERAND(f->value); *x = Var_WrapMul(*x, k); NEXT; }
l_mod_k: { OPERAND(f->value); *x = *x % k; NEXT; }
l_eq_k: { OPERAND(f->value); *x = *x == k; NEXT; }
l_ne_k: { OPERAND(f->value); *x = *x != k; NEXT; }
l_gt_k: { OPERAND(f->value); *x = *x > k; NEXT; }
l_lt_k: { OPERAND(f->value); *x = *x < k; NEXT; }
l_ge_k: { OPERAND(f->value); *x = *x >= k; NEXT; }
l_le_k: { OPERAND(f->value); *x = *x <= k; NEXT; }
l_add_v: { OPERAND(Expr_Element0(f->id)); *x = Var_WrapAdd(*x, k); VAR_READ; NEXT; }
l_sub_v: { OPERAND(Expr_Element0(f->id)); *x = Var_WrapSub(*x, k); VAR_READ; NEXT; }
l_mul_v: { OPERAND(Expr_Element0(f->id)); *x = Var_WrapMul(*x, k); VAR_READ; NEXT; }
#undef VAR_READ
#undef OPERAND
#undef NEXT
l_end:
  end->lastId = lastId;
  end->lastIndex = lastIndex;
  return 0;
}
